/*
 * Builds the widgets the sending pages share and carries data between a hex memo and its printable
 * view, and between a processor bar and its slot. Typed hex is filtered key by key, can be
 * normalised as a whole, and is decoded for the binary view, where a double-click leads back to
 * the matching digits. InitProcessorBar makes the bar; from then on its changes go to the slot and
 * the assignment file, and outgoing text passes through it. The page's public methods check for a
 * missing bar, so they also work before set-up and after DoneProcessorBar.
 */
#include "engine/ui/sendpagerout.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/GenRout.h"
#include "core/gen_listfiles.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/fr_preproc.h"
#include "core/ui/frm_shared.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

// Returning true swallows the key. One refused character is enough: "a" passes, while "g", a space
// or Enter is dropped. Text that arrives without key presses is not checked here.
bool THexKeyFilter::eventFilter(QObject *obj, QEvent *ev)
{
    if (ev->type() == QEvent::KeyPress && m_hex && m_hex->isChecked()) {
        auto *k = static_cast<QKeyEvent *>(ev);
        const QString t = k->text();
        // These must leave before the character test: Backspace and Ctrl combinations can carry a
        // control character as text, which the test would refuse, and copy and paste would stop
        // working.
        if (t.isEmpty() || k->key() == Qt::Key_Backspace || (k->modifiers() & Qt::ControlModifier))
            return QObject::eventFilter(obj, ev);
        static const QString allowed = QStringLiteral("0123456789ABCDEFabcdef#$%&'(.");
        for (QChar c : t)
            if (!allowed.contains(c))
                return true;
    }
    return QObject::eventFilter(obj, ev);
}

void NormalizeHexMemoText(QPlainTextEdit *Memo, bool Hex)
{
    if (!Hex)
        return;
    const QString text = Memo->toPlainText();
    // Accepted hex returns before the upper-casing, so its letters keep their case and the caret
    // stays where it is.
    if (text.isEmpty() || IsHexStr(text))
        return;
    const QString norm = NormalizeHexStr(text).toUpper();
    // setPlainText emits textChanged and resets the undo history, so it is called only for a real
    // difference.
    if (norm == text)
        return;
    Memo->setPlainText(norm);
    Memo->moveCursor(QTextCursor::End);
}

QString HexToStrText(const QString &Hex)
{
    // Latin-1 maps each byte to the character of the same code, so 0xE9 becomes U+00E9 and no byte
    // is rejected.
    return QString::fromLatin1(HexToStr(Hex));
}

void UpdateBinMemoText(QPlainTextEdit *Memo, QPlainTextEdit *BinMemo)
{
    BinMemo->setPlainText(HexToText(Memo->toPlainText(), QLatin1Char('.')));
}

void BinMemoToMemoCaret(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo)
{
    QTextCursor b = BinMemo->textCursor();
    // After a double-click has selected a word this is the moving end of the selection;
    // clearSelection keeps that position.
    const int pos = b.position();
    b.clearSelection();
    BinMemo->setTextCursor(b);
    QTextCursor c = Memo->textCursor();
    // One character of the view stands for two hex digits, so caret 3 goes to 6. With only 5
    // digits in the memo the limit gives 5, as a position past the end is not valid for a cursor.
    c.setPosition(std::min(pos * 2, int(Memo->toPlainText().size())));
    Memo->setTextCursor(c);
    Memo->setFocus();
}

namespace {

class TBinDblClickFilter : public QObject {
public:
    TBinDblClickFilter(QPlainTextEdit *Bin, QPlainTextEdit *Memo) : QObject(Bin), m_bin(Bin), m_memo(Memo) {}

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::MouseButtonDblClick) {
            const bool r = QObject::eventFilter(obj, ev);
            // Queued, so that the view first handles the double-click and moves its caret; a
            // direct call would read the old position. With this as context the call is dropped if
            // the filter is gone by then. Memo must live as long as BinMemo.
            QMetaObject::invokeMethod(
                this, [this] { BinMemoToMemoCaret(m_bin, m_memo); }, Qt::QueuedConnection);
            return r;
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QPlainTextEdit *m_bin;
    QPlainTextEdit *m_memo;
};

} // namespace

void InstallBinMemoDblClick(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo)
{
    // Mouse events of a text edit arrive at its viewport, so a filter on BinMemo itself would not
    // see them. The filter is BinMemo's child and is freed with it.
    BinMemo->viewport()->installEventFilter(new TBinDblClickFilter(BinMemo, Memo));
}

void ShowSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, QWidget *Owner)
{
    if (!Frame)
        return;
    // Without a slot the bar keeps the processor and parameters it had, but still gets its owner
    // form and may start.
    if (Slot) {
        Frame->Processor = Slot->Proc;
        Frame->InitParams = Slot->InitParams;
        Frame->ProcessParams = Slot->ProcessParams;
        Frame->WorkDir = Slot->WorkDir;
    }
    Frame->OwnerForm = Owner;
    Frame->SetStartAllowed(true);
    // Comes last, once the fields to be shown are set.
    Frame->UpdateView();
}

void TakeSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, const QString &ProcFile)
{
    if (!Frame || !Slot)
        return;
    if (Frame->Processor) {
        Slot->idx = Frame->Processor->idx;
        Slot->Proc = Frame->Processor;
        // Taken from the bar, not from the processor's record, so the bar must already hold the
        // new processor's parameters when this runs.
        Slot->InitParams = Frame->InitParams;
        Slot->ProcessParams = Frame->ProcessParams;
    } else {
        Slot->idx = -1;
        Slot->Proc = nullptr;
        Slot->InitParams.clear();
        Slot->ProcessParams.clear();
    }
    // The writer gets the whole global ClSvrProcList, not just this slot.
    WriteClSvrProcsXml(ProcFile, &ClSvrProcList);
}

void TakeSlotProcessorParams(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, const QString &ProcFile)
{
    if (!Frame || !Slot)
        return;
    Slot->InitParams = Frame->InitParams;
    Slot->ProcessParams = Frame->ProcessParams;
    WriteClSvrProcsXml(ProcFile, &ClSvrProcList);
}

QString ProcessTextThrough(TPreProcessor_Frame *Frame, const QString &Text)
{
    if (!Frame || !Frame->IsProcessorLoaded())
        return Text;
    // The result is whatever ProcessData leaves in out; if that is nothing, the caller gets an
    // empty string, not Text.
    QByteArray out;
    Frame->ProcessData(out, Text.toUtf8());
    return QString::fromUtf8(out);
}

QVBoxLayout *SetupSendPage(QWidget *Page, const char *Name)
{
    Page->setObjectName(QLatin1String(Name));
    Page->setMinimumSize(160, 80);
    auto *v = new QVBoxLayout(Page);
    v->setContentsMargins(0, 0, 0, 0);
    return v;
}

QHBoxLayout *NewPageRow(QWidget *Parent, const char *Name, QWidget *&Panel, const QMargins &Margins, int Spacing)
{
    // The panel only gets its parent here; the caller still has to place it in a layout.
    Panel = new QWidget(Parent);
    Panel->setObjectName(QLatin1String(Name));
    auto *row = new QHBoxLayout(Panel);
    row->setContentsMargins(Margins);
    if (Spacing >= 0)
        row->setSpacing(Spacing);
    return row;
}

QToolButton *NewMemoTool(QWidget *Panel, TMemoTool Tool)
{
    // Clear and Ascii return at once as plain buttons, while Bin and Hex go on to become switches.
    // A new TMemoTool value needs its own case, because b would still be null at setCheckable.
    QToolButton *b = nullptr;
    switch (Tool) {
    case TMemoTool::Clear:
        return NewToolButton(Panel, "Clear_TB", QStringLiteral("Clear"), QStringLiteral("clear Message"));
    case TMemoTool::Ascii:
        return NewToolButton(Panel, "Ascii_TB", QStringLiteral("ASCII"), QStringLiteral("insert ASCII data"));
    case TMemoTool::Bin:
        b = NewToolButton(Panel, "Bin_TB", QStringLiteral("Bin"), QStringLiteral("show binary data"));
        break;
    case TMemoTool::Hex: b = NewToolButton(Panel, "Hex_TB", QStringLiteral("Hex"), QStringLiteral("HEX Data")); break;
    }
    b->setCheckable(true);
    return b;
}

void ShowBinMemoGroup(QGroupBox *BinGB, bool Show, QPlainTextEdit *Memo, QPlainTextEdit *BinMemo)
{
    if (Show) {
        // Filled before it is shown, so the group does not appear with old text; hiding leaves the
        // text as it is.
        UpdateBinMemoText(Memo, BinMemo);
        BinGB->show();
    } else {
        BinGB->hide();
    }
}

QGroupBox *NewMsgMemoGroup(QWidget *Parent, const QString &Title, QPlainTextEdit *&Memo)
{
    auto *box = new QGroupBox(Title, Parent);
    box->setObjectName(QStringLiteral("Msg_GB"));
    (new QVBoxLayout(box))->addWidget(Memo = new QPlainTextEdit(box));
    Memo->setObjectName(QStringLiteral("Msg_Memo"));
    return box;
}

QWidget *NewSendPanel(QWidget *Parent, QPushButton *&SendBtn, QToolButton *&StartTB)
{
    auto *panel = new QWidget(Parent);
    panel->setObjectName(QStringLiteral("Send_Panel"));
    auto *sp = new QHBoxLayout(panel);
    sp->setContentsMargins(4, 0, 4, 0);
    SendBtn = new QPushButton(QStringLiteral("Send"), panel);
    SendBtn->setObjectName(QStringLiteral("Send_Btn"));
    StartTB = NewToolButton(panel, "Start_TB", QStringLiteral("Start"), QStringLiteral("Start"));
    StartTB->setCheckable(true);
    sp->addWidget(SendBtn);
    sp->addWidget(StartTB);
    return panel;
}

QWidget *NewCaptionedLed(QWidget *Parent, const char *Name, const QString &Caption, const QString &Hint,
                         TLedLabel *&Led)
{
    auto *box = new QWidget(Parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    Led = new TLedLabel(box);
    Led->setObjectName(QLatin1String(Name));
    Led->setToolTip(Hint);
    Led->setFixedSize(16, 16);
    auto *cap = new QLabel(Caption, box);
    cap->setObjectName(QLatin1String(Name) + QStringLiteral("_Caption"));
    row->addWidget(Led);
    row->addWidget(cap);
    return box;
}

TBevelLabel *NewValueLabel(QWidget *Parent, const char *Name, int MinWidth)
{
    auto *l = new TBevelLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    l->SetFontColor(PageValueFontColor);
    l->setMinimumSize(MinWidth, 20);
    return l;
}

QWidget *NewCaptionedValue(QWidget *Parent, const char *Name, const QString &Caption, int MinWidth, TBevelLabel *&Value)
{
    auto *box = new QWidget(Parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *cap = new QLabel(Caption, box);
    cap->setObjectName(QLatin1String(Name) + QStringLiteral("_Caption"));
    Value = NewValueLabel(box, Name, MinWidth);
    Value->setToolTip(Caption);
    col->addWidget(cap);
    col->addWidget(Value);
    return box;
}

void AddRunIndicators(QWidget *Panel, QBoxLayout *Row, const char *OnName, const char *DataName, TLedLabel *&OnLed,
                      TLedLabel *&DataLed, TBevelLabel *&AutoLabel)
{
    Row->addWidget(NewCaptionedLed(Panel, OnName, QStringLiteral("On"), QStringLiteral("On"), OnLed));
    Row->addWidget(NewCaptionedLed(Panel, DataName, QStringLiteral("Data"), QStringLiteral("Data"), DataLed));
    DataLed->SetLedAutoOff(200);
    AutoLabel = new TBevelLabel(Panel);
    AutoLabel->setObjectName(QStringLiteral("Auto_Label"));
    AutoLabel->SetCaption(QStringLiteral("Auto"));
    AutoLabel->setMinimumSize(40, 20);
    Row->addWidget(AutoLabel);
}

// ---- processor bar of a page ----------------------------------------------------------------------

QString TSlotProcessorPage::ProcessData(const QString &Data)
{
    return ProcessTextThrough(ProcessorFrame, Data);
}

bool TSlotProcessorPage::IsProcessorLoaded() const
{
    return ProcessorFrame && ProcessorFrame->IsProcessorLoaded();
}

void TSlotProcessorPage::SetProcessorActive(bool Active)
{
    if (ProcessorFrame)
        ProcessorFrame->SetProcessorActive(Active);
}

void TSlotProcessorPage::ClearProcessor()
{
    if (!ProcessorFrame)
        return;
    // The processor is deactivated while the bar still refers to it, and only then forgotten. The
    // slot's own fields are not changed here.
    ProcessorFrame->SetProcessorActive(false);
    ProcessorFrame->Processor = nullptr;
    ProcessorFrame->UpdateView();
}

void TSlotProcessorPage::InitProcessorBar(QWidget *Panel)
{
    ProcessorFrame = new TPreProcessor_Frame(FrameWidget());
    // Both callbacks read ProcessorSlot and the file name when they run, so later values are used.
    // m_settings is a reference, so the settings must outlive the page.
    ProcessorFrame->OnProcessorChanged = [this] {
        TakeSlotProcessor(ProcessorFrame, ProcessorSlot, m_settings.ClSvrProcFile);
    };
    ProcessorFrame->OnParamsChanged = [this] {
        TakeSlotProcessorParams(ProcessorFrame, ProcessorSlot, m_settings.ClSvrProcFile);
    };
    // Panel must already have a layout.
    Panel->layout()->addWidget(ProcessorFrame);
    ProcessorFrame->InitFrame();
    ShowSlotProcessor(ProcessorFrame, ProcessorSlot, m_owner);
}

void TSlotProcessorPage::DoneProcessorBar()
{
    if (!ProcessorFrame)
        return;
    ProcessorFrame->SetProcessorActive(false);
    delete ProcessorFrame;
    // Reset so that the null checks of the other methods hold and a second call does nothing.
    ProcessorFrame = nullptr;
}

void TSlotProcessorPage::SendToPeers(const QString &Plain, bool IsText)
{
    // The main window gets both the processed and the plain text; without a loaded processor the
    // two are equal.
    if (MainWindow)
        MainWindow->SendToClient(ProcessTextThrough(ProcessorFrame, Plain), Plain, IsText, nullptr, nullptr);
}
