// The layout routines that the server and the client main window share: the compact view,
// the minimised header with its three small activity indicators, the header row, the corner
// pieces, the height of the message pages in file mode, a time display and keeping a dialog
// inside the work area. They act on the main window through ClSvrMainForm
// (engine/ui/clserv_mainwnd.h) and run on the GUI thread. All sizes are in pixels.
#pragma once

#include <QDateTime>

class QWidget;
class TBevelLabel;
class TCanvasPanelEx;

// The main window shows the compact view / the header frame is minimised.
extern bool MiniViewActive;
extern bool HeaderMinimized;

void SetMiniView(bool Mini);
void SetHeaderMinimized(bool Minimized);
void ArrangeCornerPanels();
void ArrangeHeaderControls();
void SetMinIndicator(TCanvasPanelEx *Panel, bool Active);
void AdjustMsgPageControl();
// A null or invalid Time empties the label.
void SetTimeLabel(TBevelLabel *Label, const QDateTime &Time);
void KeepInWorkArea(QWidget *Control);

// The heights the compact view and the header use.
constexpr int HeaderFrameHeight = 75;
constexpr int HeaderFrameMinHeight = 4;
constexpr int TopPanelHeight = 33;
constexpr int FileModePageHeight = 250;
