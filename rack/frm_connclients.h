// The rack's connections window: one shared TConn_Form (engine/ui/frm_clientconn.h) per rack,
// made without owner, over the peer list of one server-kind rack client.
//
// The window's rows come from TRackPeerSource: the peers of the slot it names, reached through
// the rack client table (rack/rackclientreg.h) under the client's peer lock. A slot that was
// deleted, or whose client is no longer a server of the protocol it had when the window was
// bound, has no peers: the window shows no rows and a tick changes nothing (the main window also
// closes a window whose slot is deleted). Rows copy their peer and name it by id (TCP) or
// address (UDP), so a peer freed by a disconnect or PrunePeers before the next refill is never
// touched through a row.
//
// Differences from the shared window: no periodic check; caption "Connected Clients - <rack>
// <address>:<port>" (the bind address when Bind is set, else "127.0.0.1"; the client's
// DestIpPort); geometry under "zelrack_connclients_<rack number>" (default 500 x 400 at left
// 300, top 200); the Del_TB question with caption "Zel-Rack". The main window refills it on
// codes 12 and 13 of a client of its rack; closing it releases the rack tree's ClientList_TB.
// GUI thread.
#pragma once

#include "engine/ui/frm_clientconn.h"
#include "rack/rackstore.h"

#include <memory>

class TRackPeerSource final : public TConnPeerSource {
public:
    TRackPeerSource(qint32 SlotIndex, TIpProtocol Protocol);
    qint32 SlotIndex() const { return m_slot; }

    QList<TSvrClientListEntry> Peers() override;
    bool Peer(const TSvrClientListEntry &Key, TSvrClientListEntry *Out) override;
    void SetSelected(const TSvrClientListEntry &Key, bool Selected) override;
    void SetAllSelected(bool Selected) override;
    qint32 DeleteInactive() override;

private:
    // Runs F with the client while it is the server it was (false otherwise).
    bool withServer(const std::function<void(TZelRackClient &)> &F) const;
    const qint32 m_slot;
    const TIpProtocol m_prot;
};

// "Connected Clients - <rack> <address>:<port>" (without a slot: "Connected Clients - <rack>").
QString RackConnCaption(PZelRackListEntry Rack, PRackClientListEntry Slot);
// A rack's window (no owner, no periodic check, the rack's geometry prefix and question caption).
std::unique_ptr<TConn_Form> NewRackConnForm(PZelRackListEntry Rack);
// Binds the window to a server-kind slot of its rack (nullptr: no rows) and sets its caption.
void BindRackConnForm(TConn_Form *Form, PZelRackListEntry Rack, PRackClientListEntry Slot);
// The slot a rack's window is bound to, -1 when none.
qint32 RackConnSlot(const TConn_Form *Form);
