// Building blocks of the server and client main windows: the edge panel that moves or resizes
// the borderless window, the small component makers (Named for any widget, canvas buttons,
// LEDs, bevel labels, each with its objectName) and the page frames taken from the page
// registry (engine/ui/clserv_mainwnd.h): made in a given order, placed on their pages, freed again.
// GUI thread only.
#pragma once

#include "controls/LedLabel.h"
#include "engine/ui/clserv_mainwnd.h"

#include <QPoint>
#include <QWidget>
#include <functional>

class TBevelLabel;
class TCanvasPanelEx;

// A plain panel: a drag on it moves it, the window or one of the window's edges.
class TResizePanel : public QWidget {
    Q_OBJECT
public:
    explicit TResizePanel(QWidget *parent = nullptr);
    // 0 the panel itself, 1 the window, 2 right and bottom edge, 3 left, 4 top, 5 right,
    // 6 bottom edge; other values nothing.
    qint32 ResizeKind = 0;
    bool Dragging = false;
    QPoint LastPoint;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
};

// Widget with its objectName Name set; returns it, so a component is made and named in one line.
template <typename T>
T *Named(T *Widget, const char *Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

// A toolbar button (canvas panel with the looks of the toolbar), 30 x 27.
TCanvasPanelEx *MakeCanvasButton(QWidget *Parent, const char *Name, const QString &Caption, const QString &Hint);
// An LED of 14 x 14 pixels; AutoOff > 0 switches it off after that many ms.
TLedLabel *MakeLed(QWidget *Parent, const char *Name, TColorLed Color, qint32 AutoOff);
TBevelLabel *MakeBevel(QWidget *Parent, const char *Name, const QString &Caption = QString());

// One page frame to make: its page and the client/server processor slot it gets.
struct TClSvrFrameOrder {
    TClSvrPage Page;
    PClSvrPreProcessor Slot;
};

// Makes the registered frames in the given order on the window's settings value, parents each
// to its sheet (SheetOf) and runs its InitFrame. A page without a factory stays empty; a
// factory that fails is logged.
void CreateClSvrPageFrames(QWidget *Owner, TClSvrSettings &Settings, const QList<TClSvrFrameOrder> &Order,
                           const std::function<QWidget *(TClSvrPage)> &SheetOf, TClSvrPageFrame **Frames);
// Frees every frame of Frames[pgCount] (the widget too when it is not the frame itself).
void FreeClSvrPageFrames(TClSvrPageFrame **Frames);
