// The layout routines that the server and the client main window share: the compact view,
// the minimised header with its three small activity indicators, the header row, the corner
// pieces, the height of the message pages in file mode, a time display and keeping a dialog
// inside the work area. They act on the main window through ClSvrMainForm
// (engine/ui/clserv_mainwnd.h) and run on the GUI thread. All sizes are in pixels.
//
// The header frame holds two rows of value labels and LEDs (ArrangeHeaderRow): each control is
// as wide as the longest text it shows needs (its sample text in its own font), or as given;
// controls with a stretch share what the row has left; none covers another.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class QWidget;
class TBevelLabel;
class TCanvasPanelEx;

// The compact view and the minimised header frame of ClSvrMainForm; each keeps its state in
// the window's MiniViewActive / HeaderMinimized.
void SetMiniView(bool Mini);
void SetHeaderMinimized(bool Minimized);
void ArrangeCornerPanels();
void ArrangeHeaderControls();
void SetMinIndicator(TCanvasPanelEx *Panel, bool Active);
// The page control's height for its current page: the single-message page in file mode
// (MsgMode false, the window's Manu_MsgMode) takes the fixed file-mode height and locks the
// splitter; every other page is free.
void AdjustMsgPageControl(bool MsgMode);
// A null or invalid Time empties the label.
void SetTimeLabel(TBevelLabel *Label, const QDateTime &Time);
void KeepInWorkArea(QWidget *Control);

// One control of a header row: as wide as Sample needs in its font (plus a margin), or Width
// without a sample; Stretch > 0 takes a share of the row's rest; Gap pixels before it.
struct TClSvrHeaderItem {
    QWidget *Widget = nullptr;
    QString Sample;
    int Width = 0;
    int Stretch = 0;
    int Gap = 3;
};
// Places Items left to right in their parent from Left to the parent's width - Left, at Top,
// Height high (a control lower than Height centred in it). Hidden controls take no room.
void ArrangeHeaderRow(const QList<TClSvrHeaderItem> &Items, int Left, int Top, int Height);
// The width Item takes before the row's rest is shared.
int HeaderItemWidth(const TClSvrHeaderItem &Item);

// The heights the compact view and the header use.
constexpr int HeaderFrameHeight = 75;
constexpr int HeaderFrameMinHeight = 4;
constexpr int TopPanelHeight = 33;
constexpr int FileModePageHeight = 250;
// The two rows of the header frame: their tops and height, and the frame's side margin.
constexpr int HeaderRowTop[2] = {14, 40};
constexpr int HeaderRowHeight = 20;
constexpr int HeaderRowMargin = 10;
