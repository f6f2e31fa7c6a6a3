// The toolbox's multi-set form (see the header).
#include "toolbox/frm_ipsetmulti.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/nxNetwork.h"
#include "core/ui/formgeometry.h"
#include "engine/ui/fr_valBool.h"
#include "engine/ui/fr_valclient.h"
#include "engine/ui/fr_valint.h"
#include "engine/ui/fr_valspin.h"
#include "engine/ui/fr_valstr.h"
#include "engine/ui/multisetform.h"
#include "toolbox/fr_ping.h"
#include "toolbox/fr_simplepreproc.h"
#include "toolbox/fr_valrule.h"
#include "toolbox/main.h"
#include "toolbox/tbsettings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace zeltoolbox {

namespace {

// The design size is used by the constructor and again by FormShow when no usable geometry is
// stored. kCollapsed is the height of the "Value Editor" box while no value frame is open.
constexpr int kDesignWidth = 560;
constexpr int kDesignHeight = 560;
constexpr int kCollapsed = 20;

// A row of Param_VST as the shared parameter tree reads it.
struct TToolboxParamRow {
    using Data = TSetNodeData;
    // These functions let the shared tree templates read a TSetNodeData without knowing its
    // fields. NodeType 0 marks a header; BuildTree gives 1 to rows directly under a header and 2
    // to those under "IP Settings".
    static QString Name(const Data &d) { return d.Name; }
    static bool Header(const Data &d) { return d.NodeType == 0; }
    static qint32 Id(const Data &d) { return d.ParamId; }
    static qint32 ValType(const Data &d) { return d.ValType; }
    static constexpr bool BlackValueColumns = true;
    // Rows of type valNone (bind address, send message, rule, processor) have no plain value and
    // give false, leaving v unchanged. Their values are fetched with the typed getters such as
    // GetBindParam.
    static bool Value(const Data &d, QVariant &v)
    {
        switch (d.ValType) {
        case valInt: v = d.IntVal; return true;
        case valStr: v = d.StrVal; return true;
        case valPnt: v = QVariant::fromValue(d.PtrVal); return true;
        case valBool: v = d.BoolVal; return true;
        default: return false;
        }
    }
};

using TSetNode = TMultiSetNode<TToolboxParamRow>;

// The prefix for values that carry their own on/off switch, so the tree shows the switch and the
// setting in one text.
QString flagText(bool b)
{
    return b ? QStringLiteral("True : ") : QStringLiteral("False : ");
}

} // namespace

// The rows of Param_VST; texts are computed when drawn.
class TMultiParamModel : public TMultiSetModel<TToolboxParamRow> {
public:
    using TMultiSetModel::TMultiSetModel;
};

class TMultiParamQueries : public TMultiSetParams<TToolboxParamRow> {
public:
    using TMultiSetParams::TMultiSetParams;
};

// The order matters: the model and its callbacks come first, then the frames, then the query and
// editor helpers that work on them, and BuildTree last. Building the tree here already lets the
// parameters be queried or ticked before the form is first shown.
TIpSetMulti_Form::TIpSetMulti_Form(TPingJobList &Jobs, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IpSetMulti_Form"));
    setWindowTitle(QStringLiteral("Setup Parametres"));
    resize(kDesignWidth, kDesignHeight);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    m_model = new TMultiParamModel(this);
    m_model->RowChecked = [this](const QModelIndex &i, bool on) { paramChecked(i, on); };
    m_model->ValueText = [this](const TSetNodeData &d) { return GetValueText(d); };
    Param_VST = new QTreeView(this);
    Param_VST->setObjectName(QStringLiteral("Param_VST"));
    Param_VST->setModel(m_model);
    Param_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    Param_VST->setSelectionMode(QAbstractItemView::SingleSelection);
    Param_VST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont vf = Param_VST->font();
    vf.setPointSize(8);
    Param_VST->setFont(vf);
    QPalette pal = Param_VST->palette();
    pal.setColor(QPalette::HighlightedText, Qt::white);
    Param_VST->setPalette(pal);
    QHeaderView *h = Param_VST->header();
    h->setStretchLastSection(true);
    h->resizeSection(0, 250);
    h->resizeSection(1, 100);
    h->resizeSection(2, 174);
    v->addWidget(Param_VST, 1);
    // The connection belongs to the selection model that setModel created. Giving the view another
    // model later would replace that selection model, and focus changes would no longer open an
    // editor.
    connect(Param_VST->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { Param_VSTFocusChanged(); });

    ParamSet_GB = new QGroupBox(QStringLiteral("Value Editor"), this);
    ParamSet_GB->setObjectName(QStringLiteral("ParamSet_GB"));
    ParamSet_GB->setFixedHeight(kCollapsed);
    auto *gl = new QVBoxLayout(ParamSet_GB);
    gl->setContentsMargins(2, 2, 2, 2);
    Frame_Panel = new QWidget(ParamSet_GB);
    Frame_Panel->setObjectName(QStringLiteral("Frame_Panel"));
    auto *fl = new QVBoxLayout(Frame_Panel);
    fl->setContentsMargins(0, 0, 0, 0);
    gl->addWidget(Frame_Panel);
    v->addWidget(ParamSet_GB);

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    Bottom_Panel->setFixedHeight(38);
    auto *bl = new QHBoxLayout(Bottom_Panel);
    bl->setContentsMargins(4, 4, 4, 4);
    bl->setSpacing(4);
    bl->addStretch(1);
    Ok_BitBtn = new QPushButton(QStringLiteral("&OK"), Bottom_Panel);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    for (QPushButton *b : {Ok_BitBtn, Cancel_BitBtn}) {
        b->setMinimumWidth(100);
        bl->addWidget(b);
    }
    connect(Ok_BitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
    v->addWidget(Bottom_Panel);

    // The ten value frames, hidden in Frame_Panel, all reporting to the form.
    auto add = [&](auto *f) {
        // The sender is ignored: ApplyFrameValue and CancelEdit find the row through the tree's
        // current index. The parameter is generic because the frames are of different classes.
        f->OnOK = [this](auto *) { ApplyFrameValue(nullptr); };
        f->OnCancel = [this](auto *) { CancelEdit(nullptr); };
        // Hidden widgets take no room in the layout, so all frames can share Frame_Panel while one
        // is shown.
        f->setVisible(false);
        fl->addWidget(f);
        return f;
    };
    ValBool_Frame = add(new TValBool_Frame(Frame_Panel));
    ValInt_Frame = add(new TValInt_Frame(Frame_Panel));
    ValStr_Frame = add(new TValStr_Frame(Frame_Panel));
    ValSpin_Frame = add(new TValSpin_Frame(Frame_Panel));
    ValProtocol_Frame = add(new TValProtocol_Frame(Frame_Panel));
    ValClient_Frame = add(new TValClient_Frame(Frame_Panel));
    ValBindIp_Frame = add(new TValBindIp_Frame(Frame_Panel));
    ValSendMsg_Frame = add(new TValSendMsg_Frame(Frame_Panel));
    ValRule_Frame = add(new TValRule_Frame(Frame_Panel));
    ValActProc_Frame = add(new TTValActProc_Frame(Jobs, Frame_Panel));
    m_params = std::make_unique<TMultiParamQueries>(m_model);
    m_editor = std::make_unique<TMultiSetEditor>(Param_VST, ParamSet_GB, Frame_Panel, Bottom_Panel, kCollapsed);
    // The editor helper works on this list when it hides or opens frames, so a new value frame has
    // to be entered here as well as created above.
    m_editor->Frames = {ValBool_Frame,   ValInt_Frame,    ValStr_Frame,     ValSpin_Frame, ValProtocol_Frame,
                        ValClient_Frame, ValBindIp_Frame, ValSendMsg_Frame, ValRule_Frame, ValActProc_Frame};
    ValProtocol_Frame->FillProtocols(
        {{QStringLiteral("UDP"), protUdp}, {QStringLiteral("TCP"), protTcp}, {QStringLiteral("HTTP"), protHttp}});
    // These frames get their starting state once, here. Focusing a bind, send message or rule row
    // does not load them from the row, so they show what they last held.
    ValBindIp_Frame->Clear();
    ValSendMsg_Frame->Clear();
    ValRule_Frame->Setup();
    ValActProc_Frame->Setup();
    BuildTree();
}

// Defined here because a unique_ptr needs the complete type to delete it, and TMultiParamQueries
// is complete only in this source file.
TIpSetMulti_Form::~TIpSetMulti_Form() = default;

// The instance number is part of the key, so program instances with different numbers keep
// separate window geometry.
QString TIpSetMulti_Form::geometryKey() const
{
    return QStringLiteral("zelmora_multiset_") + QString::number(GetInstanceNo());
}

void TIpSetMulti_Form::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

// Every showing starts afresh: the rebuilt tree drops the ticks and values of the previous one, so
// a caller must read them before the form is shown again. The editor is closed first, because
// BuildTree removes the row it was opened for.
void TIpSetMulti_Form::FormShow()
{
    qint32 top = 0, left = 0, w = kDesignWidth, h = kDesignHeight;
    if (LoadFormGeometry(geometryKey(), top, left, w, h) && w > 0 && h > 0)
        setGeometry(left, top, w, h);
    m_editor->Close();
    BuildTree();
}

// Runs for OK and Cancel alike. A value still open in the editor was never applied, so CancelEdit
// unticks its row and the caller does not receive it as chosen.
void TIpSetMulti_Form::done(int r)
{
    if (EditorOpen())
        CancelEdit(nullptr);
    SaveFormGeometry(geometryKey(), y(), x(), width(), height());
    QDialog::done(r);
}

// Rows go below paramHeader if one is set, otherwise below the current header. The ids are what
// MultiSetValues and the typed getters ask for, so an id changed here must be changed there too.
// By their hundreds they follow the groups: 1 to 3 General, 101 to 110 ICMP Ping, 201 to 212 IP
// Ping.
void TIpSetMulti_Form::BuildTree()
{
    m_model->Clear();
    TSetNode *header = nullptr, *paramHeader = nullptr;
    auto addHeader = [&](const char *name) {
        TSetNodeData d;
        d.NodeType = 0;
        d.Name = QLatin1String(name);
        header = m_model->AddRow(nullptr, d);
        // A new group ends any sub-group, otherwise its rows would still be placed below the old
        // one.
        paramHeader = nullptr;
    };
    auto param = [&](const char *name, qint32 id, TValType vt, TFrameType ft) {
        TSetNodeData d;
        d.NodeType = paramHeader ? 2 : 1;
        d.Name = QLatin1String(name);
        d.ValType = vt;
        d.FrameType = ft;
        d.ParamId = id;
        InitDataProcessor(&d.ProcVal);
        InitRuleParam(&d.RuleVal);
        return d;
    };
    auto put = [&](const TSetNodeData &d) { return m_model->AddRow(paramHeader ? paramHeader : header, d); };
    auto boolParam = [&](const char *name, qint32 id, bool def) {
        TSetNodeData d = param(name, id, valBool, frBool);
        d.BoolVal = def;
        put(d);
    };
    // The limits and step are stored in the row, as one spin frame serves all these parameters.
    // "Timeout" starts at 2000, accepts 100 to 9000 and moves in steps of 100, so one step up
    // gives 2100.
    auto spinParam = [&](const char *name, qint32 id, qint32 def, qint32 lo, qint32 hi, qint32 inc) {
        TSetNodeData d = param(name, id, valInt, frSpin);
        d.IntVal = def;
        d.MinVal = lo;
        d.MaxVal = hi;
        d.IncVal = inc;
        put(d);
    };

    addHeader("General");
    boolParam("Active", 1, true);
    put(param("Description", 2, valStr, frStr));
    put(param("add. Info", 3, valStr, frStr));
    addHeader("ICMP Ping");
    boolParam("Active", 101, true);
    boolParam("Monitoring", 102, false);
    spinParam("No. of Pings", 103, 3, 1, 100, 1);
    spinParam("Timeout", 104, 2000, 100, 9000, 100);
    spinParam("TTL", 105, 128, 1, 128, 1);
    boolParam("Resolve IP", 106, false);
    boolParam("Send ARP", 107, false);
    put(param("Action Data-Processing", 108, valNone, frActProc));
    boolParam("Notify ICMP", 109, false);
    boolParam("Notify IP", 110, false);
    addHeader("IP Ping");
    boolParam("Active", 201, false);
    boolParam("Force IP-Ping", 211, false);
    {
        // This row only groups others: it has no frame, and -1 stands in place of a parameter id.
        // It gets NodeType 1 itself, since paramHeader is set after the row has been built; the
        // rows that follow get 2.
        TSetNodeData d = param("IP Settings", -1, valNone, frNone);
        paramHeader = put(d);
    }
    {
        TSetNodeData d = param("Protocol", 203, valInt, frProtocol);
        d.IntVal = protUdp;
        put(d);
    }
    put(param("Port", 204, valInt, frInt));
    {
        TSetNodeData d = param("Client/Server", 205, valBool, frClient);
        d.BoolVal = true;
        put(d);
    }
    spinParam("Timeout", 206, 2000, 100, 9000, 100);
    put(param("Bind-IP", 207, valNone, frBindIp));
    boolParam("HTTP-POST", 212, false);
    // Ends the "IP Settings" group, so "Send Message" and the two rows after it hang directly
    // below "IP Ping".
    paramHeader = nullptr;
    put(param("Send Message", 208, valNone, frSendMsg));
    put(param("Data-Evaluation", 209, valNone, frValRule));
    put(param("Action Data-Processing", 210, valNone, frActProc));
    // Must follow the last row, because expandAll reaches only rows that exist at the time of the
    // call.
    Param_VST->expandAll();
}

QWidget *TIpSetMulti_Form::ShownFrame() const
{
    return m_editor->ShownFrame();
}

void TIpSetMulti_Form::paramChecked(const QModelIndex &Index, bool On)
{
    // Param_VSTFocusChanged ticks the row itself while it opens an editor; a report of that tick
    // must not be handled as a click of the user.
    if (m_opening)
        return;
    if (!On) {
        Frame_Panel->setEnabled(false);
        return;
    }
    // A box ticked on another row focuses that row (which opens its editor); on the focused row
    // it only ticks it: the node keeps the value it holds.
    if (Param_VST->currentIndex().siblingAtColumn(0) != Index)
        Param_VST->selectionModel()->setCurrentIndex(Index,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // On the focused row no focus change follows, so this is what makes the fields usable again
    // after the box was unticked and ticked.
    Frame_Panel->setEnabled(true);
}

// Opens the value frame that fits the newly focused row and loads it, for most types, from the
// row. Focusing such a row also ticks it, and Cancel in the frame takes the tick back. Without a
// current row, or on one without a frame, the box collapses.
void TIpSetMulti_Form::Param_VSTFocusChanged()
{
    m_editor->HideFrames();
    TSetNode *n = TMultiParamModel::Node(Param_VST->currentIndex().siblingAtColumn(0));
    if (!n) {
        m_editor->SetHeight(kCollapsed);
        return;
    }
    Frame_Panel->setEnabled(n->Check == Qt::Checked);
    const TSetNodeData &d = n->Data;
    QWidget *frame = nullptr;
    int height = 110;
    // A row that cannot be ticked counts as frNone whatever its FrameType says, so headers never
    // open an editor.
    switch (n->Checkable() ? d.FrameType : frNone) {
    case frBool:
        ValBool_Frame->SetValueName(d.Name);
        ValBool_Frame->SetValue(d.BoolVal);
        frame = ValBool_Frame;
        height = 100;
        break;
    case frInt:
        ValInt_Frame->SetValueName(d.Name);
        ValInt_Frame->SetValue(d.IntVal);
        frame = ValInt_Frame;
        break;
    case frStr:
        ValStr_Frame->SetValueName(d.Name);
        ValStr_Frame->SetValue(d.StrVal);
        frame = ValStr_Frame;
        break;
    case frSpin:
        ValSpin_Frame->SetValueName(d.Name);
        // The range goes in before the value because the frame still has the limits of the row
        // shown before. Coming from "No. of Pings" (1 to 100), a timeout of 2000 would otherwise
        // meet a maximum of 100.
        ValSpin_Frame->SetMinValue(d.MinVal);
        ValSpin_Frame->SetMaxValue(d.MaxVal);
        ValSpin_Frame->SetIncrement(d.IncVal);
        ValSpin_Frame->SetValue(d.IntVal);
        frame = ValSpin_Frame;
        break;
    case frProtocol:
        ValProtocol_Frame->SetValueName(d.Name);
        ValProtocol_Frame->SetValue(d.IntVal);
        frame = ValProtocol_Frame;
        break;
    case frClient:
        ValClient_Frame->SetValue(d.BoolVal);
        frame = ValClient_Frame;
        break;
    case frBindIp: frame = ValBindIp_Frame; break;
    case frSendMsg: frame = ValSendMsg_Frame; break;
    case frValRule: frame = ValRule_Frame; break;
    case frActProc: {
        // The ICMP and the IP processor row share this frame. It is emptied on each opening, so
        // neither row shows what was entered for the other; the row's own stored processor is not
        // loaded either.
        TDataProcessor cleared;
        InitDataProcessor(&cleared);
        ValActProc_Frame->SimplePreProc_Frame1->SetValue(cleared);
        frame = ValActProc_Frame;
        height = 165;
        break;
    }
    default: break;
    }
    if (!frame) {
        m_editor->SetHeight(kCollapsed);
        return;
    }
    // The flag covers just the tick and the redraw, during which paramChecked has to stay quiet.
    m_opening = true;
    n->Check = Qt::Checked;
    m_model->RefreshNode(n);
    m_opening = false;
    m_editor->Open(frame, height);
}

bool TIpSetMulti_Form::EditorOpen() const
{
    return m_editor->IsOpen();
}

void TIpSetMulti_Form::endEdit()
{
    m_editor->Close();
    Param_VST->setFocus();
}

// Copies the frame's value into the current row, but only while that row is ticked. FrameType
// picks both the source frame and the field: integer, spin and protocol frames all write IntVal,
// while the bool and client frames write BoolVal. The row stays ticked, which is what marks its
// value as chosen.
void TIpSetMulti_Form::ApplyFrameValue(QWidget *)
{
    TSetNode *n = TMultiParamModel::Node(Param_VST->currentIndex().siblingAtColumn(0));
    if (n && n->Check == Qt::Checked) {
        TSetNodeData &d = n->Data;
        switch (d.FrameType) {
        case frInt: d.IntVal = ValInt_Frame->Value; break;
        case frStr: d.StrVal = ValStr_Frame->Value; break;
        case frBool: d.BoolVal = ValBool_Frame->Value; break;
        case frSpin: d.IntVal = ValSpin_Frame->Value; break;
        case frProtocol: d.IntVal = ValProtocol_Frame->Value; break;
        case frClient: d.BoolVal = ValClient_Frame->Value; break;
        case frBindIp: d.BindVal = ValBindIp_Frame->Value; break;
        case frSendMsg: d.SendMsgVal = ValSendMsg_Frame->Value; break;
        case frValRule: d.RuleVal = ValRule_Frame->Value; break;
        case frActProc: d.ProcVal = ValActProc_Frame->Value; break;
        default: break;
        }
    }
    endEdit();
    m_model->RefreshNode(n);
}

// Unticks the row but leaves its stored value alone, so a value applied earlier is still there if
// the row is ticked again.
void TIpSetMulti_Form::CancelEdit(QWidget *)
{
    TSetNode *n = TMultiParamModel::Node(Param_VST->currentIndex().siblingAtColumn(0));
    if (n) {
        n->Check = Qt::Unchecked;
        m_model->RefreshNode(n);
    }
    endEdit();
    Param_VST->viewport()->update();
}

// Works in two steps: ValType gives a plain text, then FrameType may replace it with a more
// telling one. The model calls this for the row's data, so a rule or processor name is looked up
// anew each time and reads "none" when the lookup finds nothing.
QString TIpSetMulti_Form::GetValueText(const TSetNodeData &D) const
{
    QString s;
    switch (D.ValType) {
    case valInt:
        // Shows the number in decimal and in hexadecimal with at least four digits: 2000 becomes
        // "2000 (0x07D0)". The cast to quint32 makes a negative number appear as its 32-bit
        // pattern, so -1 gives FFFFFFFF.
        s = QString::number(D.IntVal) + QStringLiteral(" (0x") +
            QString::number(quint32(D.IntVal), 16).toUpper().rightJustified(4, QLatin1Char('0')) + QLatin1Char(')');
        break;
    case valStr: s = D.StrVal; break;
    case valBool: s = D.BoolVal ? QStringLiteral("True") : QStringLiteral("False"); break;
    default: break;
    }
    switch (D.FrameType) {
    case frProtocol:
        switch (D.IntVal) {
        case 0: return QStringLiteral("UDP");
        case 1: return QStringLiteral("TCP");
        case 2: return QStringLiteral("HTTP");
        default: return s;
        }
    case frBindIp:
        return flagText(D.BindVal.bBind) + LongIntToIp(D.BindVal.IpAddr) + QLatin1Char(':') +
               QString::number(D.BindVal.Port);
    case frSendMsg: return flagText(D.SendMsgVal.bSend) + D.SendMsgVal.sMsg;
    case frValRule: {
        // A negative index means no rule and must be caught before the cast, which would turn -1
        // into 4294967295 and search for that.
        const PAutoListEntry r = D.RuleVal.EvalRuleIdx < 0 ? nullptr
                                                           : FindAutoListEntry(quint32(D.RuleVal.EvalRuleIdx));
        return r ? flagText(D.RuleVal.bDataEval) + r->sName : QStringLiteral("none");
    }
    case frActProc: {
        const PPreProcessor p = FindPreProcByIdx(D.ProcVal.ActPreProcIdx, &PreProcList);
        return p ? flagText(D.ProcVal.ActProcAct) + p->sName : QStringLiteral("none");
    }
    default: return s;
    }
}

// Refuses an unknown id, and any move while an editor is open, so an unfinished input is not lost.
// The frame is opened by the currentChanged signal, which comes only if the row really changes;
// focusing the row that is already current returns true without opening anything.
bool TIpSetMulti_Form::FocusParam(qint32 Id)
{
    const QModelIndex i = m_params->IndexOfId(Id);
    if (!i.isValid() || EditorOpen())
        return false;
    Param_VST->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

bool TIpSetMulti_Form::SetParamChecked(qint32 Id, bool On)
{
    return m_params->SetParamChecked(Id, On);
}

bool TIpSetMulti_Form::IsParamChecked(qint32 Id) const
{
    return m_params->IsParamChecked(Id);
}

QString TIpSetMulti_Form::ValueTextOf(qint32 Id) const
{
    return m_params->ValueTextOf(Id);
}

bool TIpSetMulti_Form::GetParamValue(qint32 Id, QVariant &Value) const
{
    return m_params->GetParamValue(Id, Value);
}

// The typed values, each one field of the parameter's row.
bool TIpSetMulti_Form::GetBindParam(qint32 Id, TBindParams &Value) const
{
    // The member pointer selects the field that is copied out, so Id must be a row whose frame
    // writes that field: 207 for BindVal. The next three getters work the same way with 208, 209
    // and 108 or 210.
    return m_params->GetParams(Id, &TSetNodeData::BindVal, Value);
}

bool TIpSetMulti_Form::GetSendMsgParam(qint32 Id, TSendMsg &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::SendMsgVal, Value);
}

bool TIpSetMulti_Form::GetRuleParam(qint32 Id, TRuleParam &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::RuleVal, Value);
}

bool TIpSetMulti_Form::GetProcParam(qint32 Id, TDataProcessor &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::ProcVal, Value);
}

// Takes a snapshot that no longer depends on the form. A parameter gets into it only if its id is
// named here, so a row added in BuildTree needs an entry here as well. Ticked records which ids
// were delivered; look there before using Bind, SendMsg or Rule, which exist in the result either
// way.
TMultiSetValues MultiSetValues(const TIpSetMulti_Form &Form)
{
    TMultiSetValues r;
    QVariant v;
    for (qint32 id : {1, 2, 3, 101, 102, 103, 104, 105, 106, 107, 109, 110, 201, 203, 204, 206, 211, 212})
        if (Form.GetParamValue(id, v)) {
            r.Ticked.insert(id);
            r.Values.insert(id, v);
        }
    TDataProcessor proc;
    for (qint32 id : {108, 210})
        if (Form.GetProcParam(id, proc)) {
            r.Ticked.insert(id);
            r.Processors.insert(id, proc);
        }
    if (Form.GetBindParam(207, r.Bind))
        r.Ticked.insert(207);
    if (Form.GetSendMsgParam(208, r.SendMsg))
        r.Ticked.insert(208);
    if (Form.GetRuleParam(209, r.Rule))
        r.Ticked.insert(209);
    return r;
}

// Reads the form anew on each call. To change several entries with the same values, one snapshot
// from ChooseMultiSetValues saves the repeated reading.
void ApplyIpSetMulti(const TIpSetMulti_Form &Form, TPingListEntry &Entry, bool WithNotify)
{
    ApplyMultiSet(Entry, MultiSetValues(Form), WithNotify);
}

// Values is written only after OK and stays untouched on Cancel or without a form. Reading after
// exec() is in time: done() has already dropped an unapplied input, and the tree keeps its rows
// until the next showing.
bool ChooseMultiSetValues(TIpSetMulti_Form *Form, TMultiSetValues &Values)
{
    if (!Form || Form->exec() != QDialog::Accepted)
        return false;
    Values = MultiSetValues(*Form);
    return true;
}

} // namespace zeltoolbox
