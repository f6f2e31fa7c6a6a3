// The client connections window (TConn_Form, "Client Connections" with the instance prefix):
// the peers of the main window's client list with address, port, bytes received and sent,
// time of the last data and id, each with a check box that makes it a target of sending. Every
// 10 s it marks clients inactive that sent nothing for ActClientTimeOut seconds and removes the
// oldest inactive ones beyond MaxInactClients; Del_TB removes every inactive client. A quiet
// TCP peer whose connection lasts (PeerConnected) is shown inactive but its record is never
// removed, nor counted against MaxInactClients: only records of peers that left go, so a send
// still reaches every connected peer.
//
// Ownership: the client records belong to ClientList. Each node holds a reference of its own
// (AddRefClientListEntry), so a node never points at a freed record, and a record the list
// lets go stays valid for the queues that still hold it (the automatic-response input and
// answers take their own references). Removals happen under the list's lock, and the texts
// are read under it when drawn. Created once by the main window through its registration,
// hidden or shown, for the whole run. GUI thread only.
//
// Peer rows. An owner may give the window its rows instead (SetPeerSource): the peers of one
// server-kind endpoint, kept in the owner's list under the owner's lock (TConnPeerSource). Then
// the window never prunes by age (Check_Timer off, ActClientTimeOut and MaxInactClients do not
// act), RefillRows makes one row per peer in list order, ticked when the peer is selected, and
// a row holds a copy of its peer that names it by id (TCP) or address (UDP): a row whose peer
// the owner removed meanwhile shows its last values and changes nothing. The cells read the
// peer as it stands now (through the source, under its lock). A tick sets that peer's
// selection, CheckAll_TB/DecheckAll_TB every peer's (SetAllSelected), Del_TB frees the inactive
// peers (DeleteInactivePeers) after the question and refills. Caption, geometry prefix and the
// Del_TB question's caption are the owner's (GeometryPrefix, DelCaption); the look, the columns
// and their widths ("w_0_101" .. "w_5_101") are the same.
#pragma once

#include "core/ipcrack_datadefs.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/recordlistmodel.h"

#include <QIcon>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;
class QToolButton;
class QTreeView;

// One node of the tree: the client's position when it was added, and the client; in peer
// rows the peer as it was when the row was made (Client nullptr).
struct TConnNode {
    qint32 Index = 0;
    PClientListEntry Client = nullptr;
    TSvrClientListEntry Peer;
    bool operator==(const TConnNode &o) const { return Client == o.Client; }
};

// The owner of peer rows: its peer list and the lock that guards it. Every call takes that lock
// itself; a source whose endpoint is gone (or no longer a server of the same protocol) has no
// peers and changes nothing.
class TConnPeerSource {
public:
    virtual ~TConnPeerSource() = default;
    // The peers in list order.
    virtual QList<TSvrClientListEntry> Peers() = 0;
    // The peer Key names as it stands now; false when it is gone.
    virtual bool Peer(const TSvrClientListEntry &Key, TSvrClientListEntry *Out) = 0;
    virtual void SetSelected(const TSvrClientListEntry &Key, bool Selected) = 0;
    virtual void SetAllSelected(bool Selected) = 0;
    // Frees every inactive peer and compacts the list; the number freed.
    virtual qint32 DeleteInactive() = 0;
};

class TConn_Form : public QWidget, public TClSvrClientsWindow {
    Q_OBJECT
public:
    explicit TConn_Form(QWidget *parent = nullptr);
    ~TConn_Form() override;

    // TClSvrClientsWindow
    QWidget *Window() override { return this; }
    void ShowClients() override;
    void RefreshClients() override;
    void AddClientNode(PClientListEntry Client, qint32 Index) override;

    QWidget *Top_Panel = nullptr;
    QToolButton *CheckAll_TB = nullptr;
    QToolButton *DecheckAll_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QToolButton *Exit_TB = nullptr;
    QTreeView *Client_VST = nullptr;
    // Image 0 inactive client, image 3 active client.
    QIcon AmpelImages[4];
    QTimer *Check_Timer = nullptr;
    // The main window's client list (set before the window is shown).
    TThreadList<PClientListEntry> *ClientList = nullptr;

    TRecordListModel<TConnNode> *Model() const { return m_model; }

    void DeleteClientNode(PClientListEntry Client);
    // Marks clients inactive after ActClientTimeOut seconds without data and removes the oldest
    // inactive ones of peers that left beyond MaxInactClients.
    void PruneInactiveClients();
    // Removes every inactive client whose peer left.
    void DeleteInactiveClients();
    void CheckAll_TBClick();
    void DecheckAll_TBClick();
    void Del_TBClick();
    void Exit_TBClick();

    // ---- peer rows (see the header) ----
    // Binds the window to Source (nullptr: no peers); stops Check_Timer; refills when shown.
    void SetPeerSource(std::shared_ptr<TConnPeerSource> Source);
    TConnPeerSource *PeerSource() const { return m_peerSource.get(); }
    // Deletes every row, then one row per peer of the source (nothing without one).
    void RefillRows();
    // Frees the inactive peers and refills.
    void DeleteInactivePeers();
    // Ticks or unticks every row; every peer's selection follows.
    void SetAllSelected(bool Selected);
    // The geometry's prefix in the registry store (empty: "client_<instance>").
    QString GeometryPrefix;
    // Caption of the Del_TB question (empty: the program's name).
    QString DelCaption;
    // Called after Del_TB deleted peers (the owner repaints).
    std::function<void()> OnPeersDeleted;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    QVariant cellData(const TConnNode &Node, int Column, int Role) const;
    // Under the list's lock: drops nodes whose client left the list, adds the missing ones.
    void syncNodes();
    void removeNodeOf(PClientListEntry Client);
    // Under the list's lock: the record may go (inactive, and its peer not connected).
    bool removable(PClientListEntry Client) const;
    // Under the list's lock: frees the first Most removable clients of List with their nodes.
    void dropInactive(QList<PClientListEntry> &List, qsizetype Most);
    void loadColumnWidths();
    void saveColumnWidths();
    QString geometryPrefix() const;

    TRecordListModel<TConnNode> *m_model = nullptr;
    QSet<PClientListEntry> m_listed; // the clients that have a node
    std::shared_ptr<TConnPeerSource> m_peerSource;
    bool m_peerRows = false;
    QVariant peerCellData(const TConnNode &Node, int Column, int Role) const;
};

// Registers the window as the main window's connected-clients window (done at start).
void RegisterConnForm();
