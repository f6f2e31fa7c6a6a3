// zelrack::TIpSetMulti_Form ("Setup Parametres"): gives one value to a chosen set of parameters
// of many rack clients at once. The rack tree shows it modally when two or more rows are
// selected; after OK it asks the form for every ticked parameter by its id and applies it to each
// selected client (ApplyIpSetMulti). The form only collects values; it changes no client.
//
// Parameters (Param_VST, a check tree over the form's own rows, rebuilt unticked with the
// defaults at every show): "Application": "Active" 1 (bool, True), "Protocol" 2 (UDP, TCP or
// IPC: what a rack client runs), "add. Info" 3; "IP Connection": "IP/Port" 101 (address/port
// frame), "Bind-IP" 102, "Auto-Connect" 103 (True), "Re-Connect" 104 (True), "Re-Connect Time"
// 105 (500, 0..1000000 step 100), "UDP DiscOnErr" 106 (False); "Keep-Alive":
// "Keep-Alive-Message" 201, "Timer" 202 (1000, 50..1000000 step 10); "Auto-Response":
// "Auto-Response-Message" 301. Group rows have no box and the id -1. The tree's model is the
// multi-set forms' shared one (engine/ui/multisetmodel.h).
//
// Editing. Ticking a row opens its value frame (one of the thirteen the form owns, all in
// Frame_Panel) under the tree; while it is open the tree and the form's OK and Cancel are
// disabled (Bottom_Panel 1 px), so only one editor is open at a time. The frame's OK stores its
// Value into the row and closes the editor; its Cancel unticks the row, so the parameter is not
// applied. Closing the form with an editor open cancels that edit. An integer text that does
// not read keeps the editor open.
//
// Queries (after OK): GetParamValue and the Get...Params routines take the first ticked row of
// that id in tree order and answer False when there is none (also for a group row, and for a
// plain value of valNone). The queries and the opening and closing of the editor are the
// multi-set forms' shared ones (engine/ui/multisetform.h); the rows above are this form's table. The "Value" column: integers as "500 (0x01F4)", texts, "True" or
// "False", protocols by name, "True : 127.0.0.1:0" for a bind address, "1.2.3.4:5" for an
// address/port, "active : <name>" / "inactive : none" for keep-alive and auto-response.
//
// ApplyIpSetMulti applies the ticked parameters to each slot in the order 1, 2, 3, 101, 102,
// 103, 106, 104, 105, 201, 202, 301 through the client's setters (each replacement of a
// connection runs under the client's connection lock). "IP/Port" adds the count of clients done
// so far to the address or the port (capped at 65535) when its increment is on. A keep-alive
// value without a chosen message gives the slot no message and keep-alive off. The caller
// stops the keep-alive thread before and writes the rack list file once after. The window
// geometry is kept under "zelmora_multiset_<instance>". GUI thread only.
#pragma once

#include "engine/ui/fr_valbindip.h"
#include "engine/ui/fr_valprotocol.h"
#include "engine/ui/fr_valsendmsg.h"
#include "rack/cl_ZelRack.h"
#include "rack/fr_valactproc.h"
#include "rack/fr_valautoresp.h"
#include "rack/fr_valipport.h"
#include "rack/fr_valkeepalive.h"
#include "rack/fr_valresproc.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <memory>

class QGroupBox;
class QPushButton;
class QTreeView;
class TValBool_Frame;
class TValClient_Frame;
class TValInt_Frame;
class TValSpin_Frame;
class TValStr_Frame;
class TZelRack_MainForm;
class TMultiSetEditor;

namespace zelrack {

enum TValType : qint32 { valNone, valInt, valStr, valPnt, valBool };
enum TFrameType : qint32 {
    frNone,
    frInt,
    frStr,
    frPnt,
    frBool,
    frIP,
    frSpin,
    frProtocol,
    frClient,
    frBindIp,
    frSendMsg,
    frResProc,
    frActProc,
    frIpPort,
    frKA,
    frAR
};

struct TSetNodeData {
    qint32 NodeKind = 0; // 0 group row, 1 parameter row
    TValType ValType = valNone;
    TFrameType FrameType = frNone;
    QString sName;
    QString sValue;
    qint32 iValue = 0;
    bool bValue = false;
    void *pValue = nullptr;
    qint32 iMin = 0, iMax = 0, iInc = 0;
    qint32 id = 0;
    TBindParams BindParams;
    TSendMsg SendMsg;
    TResProcParam ResProc;
    TActProcParam ActProc;
    TIpPortParams IpPort;
    TKaParams Ka;
    TArParams Ar;
};

// The protocols a rack client runs, as the protocol frame offers them: UDP, TCP, IPC.
QList<TValProtocolItem> RackProtocolItems();

class TParamTreeModel;
class TParamQueries;

class TIpSetMulti_Form : public QDialog {
public:
    explicit TIpSetMulti_Form(QWidget *parent = nullptr);
    ~TIpSetMulti_Form() override;

    bool GetParamValue(qint32 Id, QVariant &Value) const;
    bool GetBindParams(qint32 Id, TBindParams &Value) const;
    bool GetIpPortParams(qint32 Id, TIpPortParams &Value) const;
    bool GetSendMsgParams(qint32 Id, TSendMsg &Value) const;
    bool GetResProcParams(qint32 Id, TResProcParam &Value) const;
    bool GetActProcParams(qint32 Id, TActProcParam &Value) const;
    bool GetKaParams(qint32 Id, TKaParams &Value) const;
    bool GetArParams(qint32 Id, TArParams &Value) const;

    void FillParamTree();
    void ShowValueEditor();
    void OpenValueEditor(int Height);
    void RelayoutForm();
    void SetButtonsEnabled(bool On);
    void ValueEditorOK(QWidget *Sender);
    void ValueEditorCancel(QWidget *Sender);
    QString GetValueText(const TSetNodeData &D) const;

    // The tree's check event on the row of the parameter Id (as a click on its box); false when
    // no parameter row has that id.
    bool SetParamChecked(qint32 Id, bool On);
    bool IsParamChecked(qint32 Id) const;
    // The "Value" column's text of the parameter row Id.
    QString ValueTextOf(qint32 Id) const;
    bool EditorOpen() const;
    // The frame shown in Frame_Panel, nullptr when none.
    QWidget *ShownFrame() const;

    QTreeView *Param_VST = nullptr;
    QGroupBox *ParamSet_GB = nullptr;
    QWidget *Frame_Panel = nullptr, *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    TValBool_Frame *ValBool_Frame = nullptr;
    TValInt_Frame *ValInt_Frame = nullptr;
    TValStr_Frame *ValStr_Frame = nullptr;
    TValSpin_Frame *ValSpin_Frame = nullptr;
    TValProtocol_Frame *ValProtocol_Frame = nullptr;
    TValClient_Frame *ValClient_Frame = nullptr;
    TValBindIp_Frame *ValBindIp_Frame = nullptr;
    TValSendMsg_Frame *ValSendMsg_Frame = nullptr;
    TValResProc_Frame *ValResProc_Frame = nullptr;
    TTValActProc_Frame *ValActProc_Frame = nullptr;
    TValIpPort_Frame *ValIpPort_Frame = nullptr;
    TValKA_Frame *ValKA_Frame = nullptr;
    TValAR_Frame *ValAR_Frame = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void FormShow();
    void closeEditor();
    void paramChecked(const QModelIndex &Index, bool On);
    QString geometryPrefix() const;

    TParamTreeModel *m_model = nullptr;
    std::unique_ptr<TParamQueries> m_params;
    std::unique_ptr<TMultiSetEditor> m_editor;
};

// The form of the program (made on first use, owned by Owner).
TIpSetMulti_Form *GetIpSetMultiForm(QWidget *Owner);

// Applies the ticked parameters of Form to Slots in their order (see the header); Host keeps the
// keep-alive client list.
void ApplyIpSetMulti(const TIpSetMulti_Form &Form, const QList<PRackClientListEntry> &Slots, TZelRack_MainForm *Host);

} // namespace zelrack
