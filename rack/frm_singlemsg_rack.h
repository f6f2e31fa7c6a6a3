// TSingleMsg_Form: the single-message window of one rack ("Single Message - <rack>"). The user
// types one message and Send queues it at once, one TRackInOutMsg per selected, connected rack
// client of the rack's tree in tree order, all under one lock of SendQueue (text: the selected
// part of the memo or all of it, through the processor bar; text flag: ASCII chosen; no
// processor for the sending thread; target: the slot's number). Unselected and unconnected
// clients get nothing and nothing is logged for them.
//
// The window hosts TSingleMsg_Frame (engine/ui/fr_singlemsg.h) owner-driven: message mode only
// ("File" cannot be chosen), its processor bar bound to entry 0 of the rack's processor
// assignments. It keeps its own frame settings, so it never touches the server's or client's
// manual-message values, and it opens empty on every show (Bin format, hex input on). What the
// user types (a non-empty memo), the format and hex input are written into the rack's
// single-message options (TSingleMsgOptions, kept in the rack list file). Geometry is kept under
// "zelrack_singlemsg_<rack number>" (default 50/50 from the main window, 500 x 300); closing
// releases the tree's SingleMsg_TB. The window lives as long as its rack. GUI thread only.
#pragma once

#include "engine/clserv_settings.h"
#include "rack/rackstore.h"

#include <QWidget>

class QToolButton;
class TSingleMsg_Frame;
class TZelRack_MainForm;

class TSingleMsg_Form : public QWidget {
public:
    TSingleMsg_Form(TZelRack_MainForm *Host, PZelRackListEntry Rack, QWidget *parent = nullptr);
    ~TSingleMsg_Form() override;

    PZelRackListEntry Rack() const { return m_rack; }
    void Send_BtnClick();
    // Entries queued by the last Send (tests).
    qint32 LastQueued() const { return m_lastQueued; }

    TSingleMsg_Frame *Frame = nullptr;
    // The tree's toggle button that shows the window (released at close).
    QToolButton *Opener_TB = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void shutFrame();

    TZelRack_MainForm *m_host;
    PZelRackListEntry m_rack;
    TClSvrSettings m_values;
    bool m_frameUp = false;
    qint32 m_lastQueued = 0;
};
