// Building blocks of the server and client main windows (see the header).
#include "engine/ui/clserv_widgets.h"

#include "controls/BevelLabel.h"
#include "controls/CanvasPanelEx.h"
#include "core/datadefs_log.h"

#include <QLayout>
#include <QMouseEvent>

TResizePanel::TResizePanel(QWidget *parent) : QWidget(parent)
{
    // Makes Qt fill the panel with its palette background; a plain child widget would otherwise
    // let its parent show through.
    setAutoFillBackground(true);
}

void TResizePanel::mousePressEvent(QMouseEvent *e)
{
    QWidget::mousePressEvent(e);
    // Global coordinates are needed because the drag moves the panel itself, which would shift
    // positions measured relative to it.
    LastPoint = e->globalPosition().toPoint();
    Dragging = true;
}

// Applies the distance since the last mouse event, not since the press. With ResizeKind 2, a 400 x
// 300 window and a cursor going from (100,100) to (110,95), dx is 10 and dy is -5, so the window
// becomes 410 x 295.
void TResizePanel::mouseMoveEvent(QMouseEvent *e)
{
    QWidget::mouseMoveEvent(e);
    const QPoint p = e->globalPosition().toPoint();
    if (Dragging) {
        const int dx = p.x() - LastPoint.x();
        const int dy = p.y() - LastPoint.y();
        if (ResizeKind == 0) {
            move(x() + dx, y() + dy);
        } else if (QWidget *w = window()) {
            QRect r = w->geometry();
            switch (ResizeKind) {
            case 1: r.translate(dx, dy); break;
            case 2:
                r.setRight(r.right() + dx);
                r.setBottom(r.bottom() + dy);
                break;
            // Moving only the left edge keeps the right one in place, so dx = 10 makes the window
            // 10 pixels narrower. The top edge works the same way with dy.
            case 3: r.setLeft(r.left() + dx); break;
            case 4: r.setTop(r.top() + dy); break;
            case 5: r.setRight(r.right() + dx); break;
            case 6: r.setBottom(r.bottom() + dy); break;
            default: break;
            }
            w->setGeometry(r);
        }
    }
    // The next event must count only new movement; without this the distance already applied would
    // be added again.
    LastPoint = p;
}

void TResizePanel::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    Dragging = false;
}

TCanvasPanelEx *MakeCanvasButton(QWidget *Parent, const char *Name, const QString &Caption, const QString &Hint)
{
    auto *b = new TCanvasPanelEx(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->SetCaption(Caption);
    b->setToolTip(Hint);
    b->resize(30, 27);
    WireCanvasButton(b);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

TLedLabel *MakeLed(QWidget *Parent, const char *Name, TColorLed Color, qint32 AutoOff)
{
    auto *l = new TLedLabel(Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->LedColor->SetllColor(Color);
    l->SetLedAutoOff(AutoOff);
    l->setFixedSize(14, 14);
    return l;
}

TBevelLabel *MakeBevel(QWidget *Parent, const char *Name, const QString &Caption)
{
    auto *l = new TBevelLabel(Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->SetCaption(Caption);
    l->setMinimumHeight(18);
    return l;
}

// Frames is indexed by page, not by position in Order, so it needs pgCount entries. Skipped pages
// leave their entry as it was, so the caller must have set the array to null before
// FreeClSvrPageFrames reads it.
void CreateClSvrPageFrames(QWidget *Owner, TClSvrSettings &Settings, const QList<TClSvrFrameOrder> &Order,
                           const std::function<QWidget *(TClSvrPage)> &SheetOf, TClSvrPageFrame **Frames)
{
    for (const TClSvrFrameOrder &m : Order) {
        const TClSvrPageFactory f = FindClSvrPage(m.Page);
        if (!f)
            continue;
        // The try block sits inside the loop so that a page that throws a std::exception does not
        // keep the later ones from being made.
        try {
            TClSvrPageFrame *frame = f(Owner, m.Slot, Settings);
            if (!frame || !frame->FrameWidget()) {
                delete frame;
                continue;
            }
            // Stored before InitFrame runs, so a frame whose InitFrame throws is still found and
            // freed by FreeClSvrPageFrames.
            Frames[m.Page] = frame;
            QWidget *w = frame->FrameWidget();
            QWidget *sheet = SheetOf(m.Page);
            w->setParent(sheet);
            if (sheet && sheet->layout())
                sheet->layout()->addWidget(w);
            frame->InitFrame();
        } catch (const std::exception &ex) {
            QueueLog(QStringLiteral("create page general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
        }
    }
}

void FreeClSvrPageFrames(TClSvrPageFrame **Frames)
{
    for (int p = 0; p < pgCount; ++p) {
        TClSvrPageFrame *&f = Frames[p];
        if (!f)
            continue;
        // The widget pointer and the comparison must be taken before the delete, as the frame
        // can't be asked afterwards. If frame and widget are one object, a second delete would
        // free it twice.
        QWidget *w = f->FrameWidget();
        const bool same = dynamic_cast<QWidget *>(f) == w;
        delete f;
        if (!same)
            delete w;
        // f refers to the array entry, so this clears the entry itself and a second call finds
        // nothing to free.
        f = nullptr;
    }
}
