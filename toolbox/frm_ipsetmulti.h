// zeltoolbox::TIpSetMulti_Form ("Setup Parametres"): gives one value to a chosen set of
// settings of many ping entries at once. The ping tree's Edit with two or more rows selected
// (TPing_Frame::EditMultiHook) and the group dialog's multi-edit show it modally; after OK they
// ask it, parameter by parameter, for each ticked parameter's value (GetParamValue,
// GetBindParam, GetSendMsgParam, GetRuleParam, GetProcParam) and overwrite that setting of every
// selected entry (ApplyIpSetMulti). The form itself changes no entry. The queries and the
// opening and closing of the editor are the multi-set forms' shared ones
// (engine/ui/multisetform.h); the rows below are this form's table.
//
// Parameters (Param_VST, rebuilt unticked with the defaults at every show): "General":
// "Active" 1, "Description" 2, "add. Info" 3; "ICMP Ping": "Active" 101, "Monitoring" 102,
// "No. of Pings" 103 (3, 1..100), "Timeout" 104 (2000, 100..9000 step 100), "TTL" 105 (128,
// 1..128), "Resolve IP" 106, "Send ARP" 107, "Action Data-Processing" 108, "Notify ICMP" 109,
// "Notify IP" 110; "IP Ping": "Active" 201, "Force IP-Ping" 211, the parameter header "IP
// Settings" (id -1, no box) with "Protocol" 203, "Port" 204, "Client/Server" 205, "Timeout" 206,
// "Bind-IP" 207, "HTTP-POST" 212; "Send Message" 208, "Data-Evaluation" 209, "Action
// Data-Processing" 210. Headers have no box. The tree's model is the multi-set forms' shared
// one (engine/ui/multisetmodel.h).
//
// Editing: focusing a parameter ticks it and opens its value frame below the tree; while it is
// open the tree and the form's OK and Cancel are disabled. The frame's OK stores its value in
// the node (it stays ticked), its Cancel unticks the node. Ticking the focused node again only
// ticks it (its value stays). Closing the form with an editor open cancels that edit. The
// "Value" column shows integers as "3 (0x0003)", protocols by name, "True : <addr>:<port>",
// "True : <msg>", and rule and processor values by name or "none".
//
// ApplyIpSetMulti writes the ticked values into each entry; the ids 109 and 110 only when
// WithNotify (the ping tree does, the group dialog does not). The probe port is held to
// 0..65535. The geometry is kept under "zelmora_multiset_<instance>". The processor value frame
// waits on the job list the form is made with (the main window's); the start lends the form to
// the ping frame (TPing_Frame::IpSetMulti_Form). GUI thread only.
#pragma once

#include "toolbox/multisetvalues.h"

#include "core/gen_datadefs.h"
#include "engine/ui/fr_valbindip.h"
#include "engine/ui/fr_valprotocol.h"
#include "engine/ui/fr_valsendmsg.h"
#include "toolbox/tbdatadefs.h"

#include <QDialog>
#include <QList>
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
class TMultiSetEditor;

namespace zeltoolbox {

class TValRule_Frame;
class TTValActProc_Frame;
class TPing_Frame;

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
    frValRule,
    frActProc
};

struct TSetNodeData {
    qint32 NodeType = 0; // 0 group header, 1 parameter, 2 sub-parameter
    TValType ValType = valNone;
    TFrameType FrameType = frNone;
    QString Name;
    QString StrVal;
    qint32 IntVal = 0;
    bool BoolVal = false;
    void *PtrVal = nullptr;
    qint32 MinVal = 0, MaxVal = 0, IncVal = 0;
    qint32 ParamId = -1;
    TBindParams BindVal;
    TSendMsg SendMsgVal;
    TRuleParam RuleVal;
    TDataProcessor ProcVal;
};

class TMultiParamModel;
class TMultiParamQueries;

class TIpSetMulti_Form : public QDialog {
    Q_OBJECT
public:
    // Jobs is the run's job list (the main window's), handed to the processor value frame.
    explicit TIpSetMulti_Form(TPingJobList &Jobs, QWidget *parent = nullptr);
    ~TIpSetMulti_Form() override;

    bool GetParamValue(qint32 Id, QVariant &Value) const;
    bool GetBindParam(qint32 Id, TBindParams &Value) const;
    bool GetSendMsgParam(qint32 Id, TSendMsg &Value) const;
    bool GetRuleParam(qint32 Id, TRuleParam &Value) const;
    bool GetProcParam(qint32 Id, TDataProcessor &Value) const;

    void FormShow();
    void BuildTree();
    void Param_VSTFocusChanged();
    void ApplyFrameValue(QWidget *Sender);
    void CancelEdit(QWidget *Sender);
    QString GetValueText(const TSetNodeData &D) const;

    // Focuses the parameter Id (as a click on its row: ticks it and opens its editor); false
    // when no parameter has that id.
    bool FocusParam(qint32 Id);
    // Ticks or unticks the parameter Id as a click on its box.
    bool SetParamChecked(qint32 Id, bool On);
    bool IsParamChecked(qint32 Id) const;
    QString ValueTextOf(qint32 Id) const;
    bool EditorOpen() const;
    // The value frame shown, nullptr when none.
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
    TValRule_Frame *ValRule_Frame = nullptr;
    TTValActProc_Frame *ValActProc_Frame = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void endEdit();
    void paramChecked(const QModelIndex &Index, bool On);
    QString geometryKey() const;

    TMultiParamModel *m_model = nullptr;
    std::unique_ptr<TMultiParamQueries> m_params;
    std::unique_ptr<TMultiSetEditor> m_editor;
    bool m_opening = false;
};

// Writes the ticked values of Form into Entry (see the header).
void ApplyIpSetMulti(const TIpSetMulti_Form &Form, TPingListEntry &Entry, bool WithNotify);
// The ticked parameters and their values, as the commands that edit entries apply them
// (ApplyMultiSet, toolbox/multisetvalues.h).
TMultiSetValues MultiSetValues(const TIpSetMulti_Form &Form);
// Shows Form modally (the program's multi-set form, made by the start and owned by the main
// window: the tree's and the group dialog's edit of several entries); after OK Values holds what
// was ticked. False on Cancel and without a form.
bool ChooseMultiSetValues(TIpSetMulti_Form *Form, TMultiSetValues &Values);

} // namespace zeltoolbox
