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
#pragma once

#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/recordlistmodel.h"

#include <QIcon>
#include <QSet>
#include <QWidget>

class QTimer;
class QToolButton;
class QTreeView;

// One node of the tree: the client's position when it was added, and the client.
struct TConnNode {
    qint32 Index = 0;
    PClientListEntry Client = nullptr;
    bool operator==(const TConnNode &o) const { return Client == o.Client; }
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
};

// Registers the window as the main window's connected-clients window (done at start).
void RegisterConnForm();
