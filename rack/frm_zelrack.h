// TRack_Form: the borderless window of one rack ("RackForm_<n>", no owner). The main window
// makes one per rack and it stays hidden: nothing in the program shows it (the tree's "Open
// Rack" button is hidden and inert) and its mount buttons do nothing. Top_Panel (caption
// "Server", black to light grey) carries MountAll_TB "Messages", DemountAll_TB "Reset",
// Config_TB, Help_TB, Min_TB and Exit_TB (canvas-panel buttons, 27 wide); a double click on it
// shrinks the window to the panel and back; Exit_TB hides the window. GUI thread only.
#pragma once

#include "rack/rackstore.h"

#include <QWidget>

class TCanvasPanelEx;

class TRack_Form : public QWidget {
public:
    explicit TRack_Form(PZelRackListEntry Rack);
    PZelRackListEntry Rack = nullptr;
    bool Minimized() const { return m_minimized; }
    void Top_PanelDblClick();
    void Exit_TBClick() { hide(); }

    QWidget *Rack_Panel = nullptr;
    TCanvasPanelEx *Top_Panel = nullptr;
    TCanvasPanelEx *MountAll_TB = nullptr, *DemountAll_TB = nullptr, *Config_TB = nullptr, *Help_TB = nullptr,
                   *Min_TB = nullptr, *Exit_TB = nullptr;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void layoutTop();
    bool m_minimized = false;
    qint32 m_savedHeight = 0;
};
