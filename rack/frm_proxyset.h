// TProxySet_Form: the proxy dialog "Proxy Settings" (modal, centred on the screen). Its public
// field Proxy names the proxy being edited; the caller runs it and looks at the result.
//
// Show: Client_VST (a QTreeView over a QStandardItemModel) holds one row per rack of the rack
// list ("Rack : <name>", tri-state box, maroon bold, state image 13) with one row per rack client
// below it ("RackClient : <client name>", "Protocol" "UDP", "TCP" or "n/a", state image 9 for a
// client kind and 8 for a server kind, black while the client is active and grey otherwise),
// all expanded; ticking a rack row ticks all its clients and a rack row shows whether none,
// some or all of its clients are ticked. The client rows of the proxy's ZelRackClients are
// ticked. Active_CB, Name_Edit, ID_Edit, ZrkMsg_CB and Prfx_Edit (at most 3 characters) show
// the proxy's fields; DataProc_Frame (a TPreProcessor_Frame, Start not allowed) its processor.
// The widths of "Name" and "Protocol" are read from "w_0_proxysetvst_0" and "w_1_proxysetvst_0"
// of the instance key (250 and 60 when missing) and written there when the dialog closes.
//
// OK checks, in order, and the dialog stays open after each refusal (message box, caption
// "Error"): "No IPC-ID defined!" for an empty id, "IPC-ID already assigned!" when another proxy
// of ProxyList() has exactly this id (case counts), "No Rack-Clients selected!" when no client
// row is ticked. A refused OK changes nothing of the proxy (its clients are kept). Only an
// accepted OK stores: ZelRackClients (the ticked rows in tree order), bActive, sName, sIpcId,
// preprocIdx (the processor chosen in the frame, -1 for none; the choice is kept only by OK),
// bZelRackMsg, sMsgPrfx (first 3 characters); bData and bError cleared. GUI thread only.
#pragma once

#include "rack/racklists.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class TPreProcessor_Frame;
class TRackStore;

class TProxySet_Form : public QDialog {
public:
    explicit TProxySet_Form(TRackStore *Store, QWidget *parent = nullptr);
    ~TProxySet_Form() override;

    PProxyListEntry Proxy;

    QCheckBox *Active_CB = nullptr, *ZrkMsg_CB = nullptr;
    QLineEdit *Name_Edit = nullptr, *ID_Edit = nullptr, *Prfx_Edit = nullptr;
    QGroupBox *DataProc_GB = nullptr, *Clients_GB = nullptr;
    TPreProcessor_Frame *DataProc_Frame = nullptr;
    QTreeView *Client_VST = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    // The tree's rows (tests): the rack rows, each with its client rows.
    qint32 RackRowCount() const;
    qint32 ClientRowCount(qint32 RackRow) const;
    QString RowText(qint32 RackRow, qint32 ClientRow = -1, int Column = 0) const;
    // Ticks or unticks a row as a click would (ClientRow -1: the rack row).
    void SetRowTicked(qint32 RackRow, qint32 ClientRow, bool On);
    Qt::CheckState RowState(qint32 RackRow, qint32 ClientRow = -1) const;
    // The slot index numbers of the ticked client rows, in tree order.
    QList<qint32> TickedClients() const;

    void Ok_BitBtnClick();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void fillTree();
    void itemChanged(QStandardItem *Item);
    QStandardItem *item(qint32 RackRow, qint32 ClientRow) const;

    TRackStore *m_store;
    QStandardItemModel *m_model = nullptr;
    bool m_syncing = false;
};
