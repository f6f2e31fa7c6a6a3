// The rack's multi-set form (see the header).
#include "rack/frm_ipsetmulti.h"

#include "core/datadefs.h"
#include "core/nxNetwork.h"
#include "core/ui/formgeometry.h"
#include "engine/ui/fr_valBool.h"
#include "engine/ui/fr_valclient.h"
#include "engine/ui/fr_valint.h"
#include "engine/ui/fr_valspin.h"
#include "engine/ui/fr_valstr.h"
#include "engine/ui/multisetform.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/mainform.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace zelrack {

namespace {

// Lets the user prepare a set of client parameters in a tree and write them to several rack slots
// at once. FillParamTree creates the rows with their default values; ticking a row opens the frame
// that matches its FrameType, OK copies the frame's value into the row and Cancel unticks the row.
// ApplyIpSetMulti then asks the form for each parameter by its id and writes those whose getter
// returns true to each client. The ids are therefore the contract between FillParamTree and
// ApplyIpSetMulti and must be changed in both.
constexpr int kDesignWidth = 560;
constexpr int kDesignHeight = 520;
// Height of the "Value Editor" group while it holds no frame; the constructor and the editor
// object share it, so the closed state looks the same before and after the first use.
constexpr int kClosedEditorHeight = 20;

// A row of Param_VST as the shared parameter tree reads it.
struct TRackParamRow {
    using Data = TSetNodeData;
    static QString Name(const Data &d) { return d.sName; }
    static bool Header(const Data &d) { return d.NodeKind == 0; }
    static qint32 Id(const Data &d) { return d.id; }
    static qint32 ValType(const Data &d) { return d.ValType; }
    static constexpr bool BlackValueColumns = false;
    // Covers the value kinds that fit a QVariant. Rows marked valNone, such as IP/Port or
    // Keep-Alive-Message, return false here because their data is a struct read through the typed
    // getters.
    static bool Value(const Data &d, QVariant &v)
    {
        switch (d.ValType) {
        case valInt: v = d.iValue; return true;
        case valStr: v = d.sValue; return true;
        case valPnt: v = QVariant::fromValue(d.pValue); return true;
        case valBool: v = d.bValue; return true;
        default: return false;
        }
    }
};

using TSetNode = TMultiSetNode<TRackParamRow>;

QString flagText(bool b)
{
    return b ? QStringLiteral("True : ") : QStringLiteral("False : ");
}

} // namespace

// The rows of Param_VST: groups at the top, parameters under them; texts are computed when drawn.
class TParamTreeModel : public TMultiSetModel<TRackParamRow> {
public:
    using TMultiSetModel::TMultiSetModel;
};

class TParamQueries : public TMultiSetParams<TRackParamRow> {
public:
    using TMultiSetParams::TMultiSetParams;
};

// The codes are what the protocol frame puts into iValue and what ApplyIpSetMulti casts back to
// TIpProtocol, so an item must carry a real protocol constant.
QList<TValProtocolItem> RackProtocolItems()
{
    return {{QStringLiteral("UDP"), protUdp}, {QStringLiteral("TCP"), protTcp}, {QStringLiteral("IPC"), protIpc}};
}

// The build order matters: the frames need Frame_Panel, the editor needs the tree, the group and
// both panels, and the final FillParamTree clears two of the frames, so they must exist by then.
TIpSetMulti_Form::TIpSetMulti_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IpSetMulti_Form"));
    setWindowTitle(QStringLiteral("Setup Parametres"));
    resize(kDesignWidth, kDesignHeight);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    m_model = new TParamTreeModel(this);
    m_model->RowChecked = [this](const QModelIndex &i, bool on) { paramChecked(i, on); };
    m_model->ValueText = [this](const TSetNodeData &d) { return GetValueText(d); };
    Param_VST = new QTreeView(this);
    Param_VST->setObjectName(QStringLiteral("Param_VST"));
    Param_VST->setModel(m_model);
    Param_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    Param_VST->setSelectionMode(QAbstractItemView::SingleSelection);
    Param_VST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont vf(QStringLiteral("Verdana"));
    vf.setPointSize(8);
    Param_VST->setFont(vf);
    QPalette pal = Param_VST->palette();
    pal.setColor(QPalette::Base, QColor(0xEF, 0xF5, 0xEF));
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    Param_VST->setPalette(pal);
    QHeaderView *h = Param_VST->header();
    QFont hf = h->font();
    hf.setBold(true);
    h->setFont(hf);
    h->setStretchLastSection(true);
    h->setSectionsMovable(false);
    h->resizeSection(0, 250);
    h->resizeSection(1, 100);
    h->resizeSection(2, 172);
    v->addWidget(Param_VST, 1);

    ParamSet_GB = new QGroupBox(QStringLiteral("Value Editor"), this);
    ParamSet_GB->setObjectName(QStringLiteral("ParamSet_GB"));
    QFont gf = ParamSet_GB->font();
    gf.setBold(true);
    ParamSet_GB->setFont(gf);
    ParamSet_GB->setFixedHeight(kClosedEditorHeight);
    auto *gl = new QVBoxLayout(ParamSet_GB);
    gl->setContentsMargins(2, 2, 2, 2);
    Frame_Panel = new QWidget(ParamSet_GB);
    Frame_Panel->setObjectName(QStringLiteral("Frame_Panel"));
    QFont ff = font();
    // A child widget takes over the bold font set on the group box, so the panel gets its own
    // non-bold font to keep the frames in normal type.
    ff.setBold(false);
    Frame_Panel->setFont(ff);
    auto *fl = new QVBoxLayout(Frame_Panel);
    fl->setContentsMargins(0, 0, 0, 0);
    gl->addWidget(Frame_Panel);
    v->addWidget(ParamSet_GB);

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    auto *bl = new QHBoxLayout(Bottom_Panel);
    bl->setContentsMargins(0, 4, 4, 4);
    bl->setSpacing(4);
    bl->addStretch(1);
    Ok_BitBtn = new QPushButton(QStringLiteral("&Ok"), Bottom_Panel);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    QFont bf = Ok_BitBtn->font();
    bf.setBold(true);
    Ok_BitBtn->setFont(bf);
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    for (QPushButton *b : {Ok_BitBtn, Cancel_BitBtn}) {
        b->setFixedWidth(110);
        bl->addWidget(b);
    }
    connect(Ok_BitBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel_BitBtn, &QPushButton::clicked, this, &QDialog::reject);
    v->addWidget(Bottom_Panel);
    SetButtonsEnabled(true);

    // The thirteen value frames, hidden in Frame_Panel, all reporting to the form.
    auto add = [&](auto *f) {
        // Both handlers ignore the sender and work on the tree's current row. The helper is
        // generic so that it can return each frame under its own type, which the typed members
        // need.
        f->OnOK = [this](QWidget *s) { ValueEditorOK(s); };
        f->OnCancel = [this](QWidget *s) { ValueEditorCancel(s); };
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
    ValResProc_Frame = add(new TValResProc_Frame(Frame_Panel));
    ValActProc_Frame = add(new TTValActProc_Frame(Frame_Panel));
    ValIpPort_Frame = add(new TValIpPort_Frame(Frame_Panel));
    ValKA_Frame = add(new TValKA_Frame(Frame_Panel));
    ValAR_Frame = add(new TValAR_Frame(Frame_Panel));
    m_params = std::make_unique<TParamQueries>(m_model);
    m_editor =
        std::make_unique<TMultiSetEditor>(Param_VST, ParamSet_GB, Frame_Panel, Bottom_Panel, kClosedEditorHeight);
    // A new frame type needs an entry here, a case in ShowValueEditor to load it and a case in
    // ValueEditorOK to store its value.
    m_editor->Frames = {ValBool_Frame,   ValInt_Frame,    ValStr_Frame,     ValSpin_Frame,    ValProtocol_Frame,
                        ValClient_Frame, ValBindIp_Frame, ValSendMsg_Frame, ValResProc_Frame, ValActProc_Frame,
                        ValIpPort_Frame, ValKA_Frame,     ValAR_Frame};
    // Lets the editor switch the dialog's Ok and Cancel row through the form, which also changes
    // the height of that row.
    m_editor->SetButtons = [this](bool On) { SetButtonsEnabled(On); };
    ValProtocol_Frame->FillProtocols(RackProtocolItems());
    ValBindIp_Frame->Clear();
    ValSendMsg_Frame->Clear();
    ValResProc_Frame->Clear();
    ValActProc_Frame->Clear();
    ValIpPort_Frame->Clear();
    ValKA_Frame->Clear();
    ValAR_Frame->Clear();
    FillParamTree();
}

// Defined here because TParamQueries, the type created for m_params, is completed only in this
// source file, and a unique_ptr needs the complete type to delete its object.
TIpSetMulti_Form::~TIpSetMulti_Form() = default;

// FormShow and done both build their key from this, so a position saved on closing is found again
// on the next show under the same instance number.
QString TIpSetMulti_Form::geometryPrefix() const
{
    return QStringLiteral("zelmora_multiset_") + QString::number(GetInstanceNo());
}

// The form is prepared before the base handler runs. Each show event rebuilds the tree, so ticks
// and values from an earlier use of the same form do not carry over.
void TIpSetMulti_Form::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TIpSetMulti_Form::FormShow()
{
    // The order is top, left, width, height, matching the y, x, width, height order saved in done.
    // The design size stays in place as the default, and a stored size of zero or less is not
    // applied.
    qint32 top = 0, left = 0, w = kDesignWidth, h = kDesignHeight;
    if (LoadFormGeometry(geometryPrefix(), top, left, w, h) && w > 0 && h > 0)
        setGeometry(left, top, w, h);
    // Closing first drops the current index while its row still exists; FillParamTree then
    // discards all rows.
    closeEditor();
    FillParamTree();
    Frame_Panel->setEnabled(false);
    RelayoutForm();
}

// Accept and reject both end here. An editor that is still open holds a value nobody confirmed, so
// its row is unticked first, even when the dialog closes with accept; the handler ignores its
// argument, hence nullptr.
void TIpSetMulti_Form::done(int r)
{
    if (EditorOpen())
        ValueEditorCancel(nullptr);
    SaveFormGeometry(geometryPrefix(), y(), x(), width(), height());
    QDialog::done(r);
}

// Rebuilds all rows with their defaults. The current group is shared by the helpers: addGroup sets
// it and put files each parameter under it, so a group must be added before its parameters. The
// ids are grouped by hundreds: 1 to 3 for Application, then from 101, 201 and 301.
void TIpSetMulti_Form::FillParamTree()
{
    m_model->Clear();
    TSetNode *group = nullptr;
    auto addGroup = [&](const char *name) {
        TSetNodeData d;
        d.NodeKind = 0;
        d.sName = QLatin1String(name);
        // Group rows carry no parameter; -1 keeps them apart from the parameter ids, which start
        // at 1.
        d.id = -1;
        group = m_model->AddRow(nullptr, d);
    };
    // Only builds the record and does not insert it, so the caller can still set a default or
    // limits before put hands it to the model.
    auto addParam = [&](const char *name, qint32 id, TValType vt, TFrameType ft) -> TSetNodeData {
        TSetNodeData d;
        d.NodeKind = 1;
        d.sName = QLatin1String(name);
        d.ValType = vt;
        d.FrameType = ft;
        d.id = id;
        return d;
    };
    auto put = [&](const TSetNodeData &d) { m_model->AddRow(group, d); };
    auto boolParam = [&](const char *name, qint32 id, bool def) {
        TSetNodeData d = addParam(name, id, valBool, frBool);
        d.bValue = def;
        put(d);
    };
    auto spinParam = [&](const char *name, qint32 id, qint32 def, qint32 lo, qint32 hi, qint32 inc) {
        TSetNodeData d = addParam(name, id, valInt, frSpin);
        d.iValue = def;
        d.iMin = lo;
        d.iMax = hi;
        d.iInc = inc;
        put(d);
    };

    addGroup("Application");
    boolParam("Active", 1, true);
    {
        TSetNodeData d = addParam("Protocol", 2, valInt, frProtocol);
        d.iValue = protUdp;
        put(d);
    }
    put(addParam("add. Info", 3, valStr, frStr));
    addGroup("IP Connection");
    // valNone tells the generic value access that there is no simple value; the frame type alone
    // decides which struct the row uses.
    put(addParam("IP/Port", 101, valNone, frIpPort));
    put(addParam("Bind-IP", 102, valNone, frBindIp));
    boolParam("Auto-Connect", 103, true);
    boolParam("Re-Connect", 104, true);
    // Starts at 500 and runs from 0 to 1000000 in steps of 100.
    spinParam("Re-Connect Time", 105, 500, 0, 1000000, 100);
    boolParam("UDP DiscOnErr", 106, false);
    addGroup("Keep-Alive");
    put(addParam("Keep-Alive-Message", 201, valNone, frKA));
    ValKA_Frame->Clear();
    spinParam("Timer", 202, 1000, 50, 1000000, 10);
    addGroup("Auto-Response");
    put(addParam("Auto-Response-Message", 301, valNone, frAR));
    ValAR_Frame->Clear();
    Param_VST->expandAll();
}

QWidget *TIpSetMulti_Form::ShownFrame() const
{
    return m_editor->ShownFrame();
}

// The ticked row is made current first, because ShowValueEditor and the OK and Cancel handlers
// find their row through the current index. Unticking only selects the row and opens no editor.
void TIpSetMulti_Form::paramChecked(const QModelIndex &Index, bool On)
{
    Param_VST->selectionModel()->setCurrentIndex(Index,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (On)
        ShowValueEditor();
}

// Loads the current row into the frame for its FrameType and opens the editor at that frame's
// height. An unticked row can be looked at but not edited, since the panel is disabled for it.
// Without a current row the frames are hidden and nothing opens.
void TIpSetMulti_Form::ShowValueEditor()
{
    TSetNode *n = TParamTreeModel::Node(Param_VST->currentIndex());
    m_editor->HideFrames();
    Frame_Panel->setEnabled(n && n->Check != Qt::Unchecked);
    if (!n)
        return;
    const TSetNodeData &d = n->Data;
    // These values stand for a row whose FrameType has no case below: the editor is then opened
    // with no frame and at the closed height.
    int height = kClosedEditorHeight;
    QWidget *frame = nullptr;
    auto show = [&](QWidget *f, int h) {
        frame = f;
        height = h;
    };
    switch (d.FrameType) {
    case frInt:
        ValInt_Frame->SetValueName(d.sName);
        ValInt_Frame->SetValue(d.iValue);
        show(ValInt_Frame, 110);
        break;
    case frStr:
        ValStr_Frame->SetValueName(d.sName);
        ValStr_Frame->SetValue(d.sValue);
        show(ValStr_Frame, 110);
        break;
    case frBool:
        ValBool_Frame->SetValueName(d.sName);
        ValBool_Frame->SetValue(d.bValue);
        show(ValBool_Frame, 100);
        break;
    case frSpin:
        ValSpin_Frame->SetValueName(d.sName);
        // The limits go in before the value, so the value meets the range of its own row and not
        // that of the row shown before: Timer starts at 50, Re-Connect Time at 0.
        ValSpin_Frame->SetMinValue(d.iMin);
        ValSpin_Frame->SetMaxValue(d.iMax);
        ValSpin_Frame->SetIncrement(d.iInc);
        ValSpin_Frame->SetValue(d.iValue);
        show(ValSpin_Frame, 110);
        break;
    case frProtocol:
        ValProtocol_Frame->SetValueName(d.sName);
        ValProtocol_Frame->SetValue(d.iValue);
        show(ValProtocol_Frame, 110);
        break;
    case frClient:
        ValClient_Frame->SetValue(d.bValue);
        show(ValClient_Frame, 110);
        break;
    case frBindIp:
        ValBindIp_Frame->Value = d.BindParams;
        show(ValBindIp_Frame, 110);
        break;
    case frSendMsg:
        ValSendMsg_Frame->Value = d.SendMsg;
        show(ValSendMsg_Frame, 110);
        break;
    case frResProc:
        ValResProc_Frame->Value = d.ResProc;
        show(ValResProc_Frame, 150);
        break;
    case frActProc:
        ValActProc_Frame->Value = d.ActProc;
        show(ValActProc_Frame, 160);
        break;
    case frIpPort:
        ValIpPort_Frame->Value = d.IpPort;
        show(ValIpPort_Frame, 110);
        break;
    case frKA:
        ValKA_Frame->Value = d.Ka;
        show(ValKA_Frame, 130);
        break;
    case frAR:
        ValAR_Frame->Value = d.Ar;
        show(ValAR_Frame, 190);
        break;
    default: break;
    }
    m_editor->Open(frame, height);
}

// Keeps the frame that is shown now and changes only the height of the editor.
void TIpSetMulti_Form::OpenValueEditor(int Height)
{
    m_editor->Open(ShownFrame(), Height);
}

void TIpSetMulti_Form::RelayoutForm()
{
    // The layout stacks, from the bottom up, the buttons, the value editor and the tree.
    if (layout())
        layout()->activate();
}

// The row is not hidden but shrunk from 38 pixels to 1, so it keeps its place in the layout and
// the tree gains the freed 37 pixels.
void TIpSetMulti_Form::SetButtonsEnabled(bool On)
{
    Bottom_Panel->setEnabled(On);
    Bottom_Panel->setFixedHeight(On ? 38 : 1);
}

bool TIpSetMulti_Form::EditorOpen() const
{
    return m_editor->IsOpen();
}

void TIpSetMulti_Form::closeEditor()
{
    m_editor->Close();
    // clearSelection leaves the current index as it is, so the next line resets it separately.
    // With no current index, a later ShowValueEditor, OK or Cancel finds no row to act on.
    Param_VST->selectionModel()->clearSelection();
    Param_VST->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

// Copies the value of the matching frame into the current row, provided the row is still ticked;
// otherwise the row keeps its old value.
void TIpSetMulti_Form::ValueEditorOK(QWidget *)
{
    // The node is fetched before closeEditor, which resets the current index, and is needed
    // afterwards to redraw the row.
    TSetNode *n = TParamTreeModel::Node(Param_VST->currentIndex());
    if (n && n->Check != Qt::Unchecked) {
        TSetNodeData &d = n->Data;
        // Each case must store into the same field that ShowValueEditor loaded from. Several frame
        // types share a field: frInt, frSpin and frProtocol use iValue, frBool and frClient use
        // bValue.
        switch (d.FrameType) {
        case frInt: d.iValue = ValInt_Frame->Value; break;
        case frSpin: d.iValue = ValSpin_Frame->Value; break;
        case frProtocol: d.iValue = ValProtocol_Frame->Value; break;
        case frStr: d.sValue = ValStr_Frame->Value; break;
        case frBool: d.bValue = ValBool_Frame->Value; break;
        case frClient: d.bValue = ValClient_Frame->Value; break;
        case frBindIp: d.BindParams = ValBindIp_Frame->Value; break;
        case frSendMsg: d.SendMsg = ValSendMsg_Frame->Value; break;
        case frResProc: d.ResProc = ValResProc_Frame->Value; break;
        case frActProc: d.ActProc = ValActProc_Frame->Value; break;
        case frIpPort: d.IpPort = ValIpPort_Frame->Value; break;
        case frKA: d.Ka = ValKA_Frame->Value; break;
        case frAR: d.Ar = ValAR_Frame->Value; break;
        default: break;
        }
    }
    closeEditor();
    m_model->RefreshNode(n);
}

// Cancelling withdraws the parameter: the row loses its tick. The value stored in the row is left
// alone, so ticking it again shows the last confirmed value or the default.
void TIpSetMulti_Form::ValueEditorCancel(QWidget *)
{
    TSetNode *n = TParamTreeModel::Node(Param_VST->currentIndex());
    if (n) {
        n->Check = Qt::Unchecked;
        m_model->RefreshNode(n);
    }
    closeEditor();
    Param_VST->viewport()->update();
}

// Works in two steps: the value kind gives a plain text, then the frame type may replace it with a
// more telling one. Frame types without a case, such as frSpin, frStr and frBool, return the plain
// text.
QString TIpSetMulti_Form::GetValueText(const TSetNodeData &D) const
{
    QString s;
    switch (D.ValType) {
    case valInt:
        // The hex part has at least four digits and grows when needed: 500 gives "500 (0x01F4)"
        // and 1000000 gives "1000000 (0xF4240)". The unsigned cast shows a negative number as its
        // 32-bit pattern, so -1 ends in 0xFFFFFFFF.
        s = QString::number(D.iValue) + QStringLiteral(" (0x") +
            QString::number(quint32(D.iValue), 16).toUpper().rightJustified(4, QLatin1Char('0')) + QLatin1Char(')');
        break;
    case valStr: s = D.sValue; break;
    case valBool: s = D.bValue ? QStringLiteral("True") : QStringLiteral("False"); break;
    default: break;
    }
    auto active = [](bool b) { return b ? QStringLiteral("active : ") : QStringLiteral("inactive : "); };
    switch (D.FrameType) {
    case frProtocol:
        switch (D.iValue) {
        case protUdp: return QStringLiteral("UDP");
        case protTcp: return QStringLiteral("TCP");
        case protHttp: return QStringLiteral("HTTP");
        case protFtp: return QStringLiteral("FTP");
        case protIpc: return QStringLiteral("IPC");
        // An unlisted protocol code shows as the decimal and hex number made above.
        default: return s;
        }
    case frBindIp:
        return flagText(D.BindParams.bBind) + LongIntToIp(D.BindParams.IpAddr) + QLatin1Char(':') +
               QString::number(D.BindParams.Port);
    case frSendMsg: return flagText(D.SendMsg.bSend) + D.SendMsg.sMsg;
    case frResProc: return flagText(D.ResProc.bActive) + D.ResProc.sDllFn;
    case frActProc: return flagText(D.ActProc.bActive) + D.ActProc.sDllFn;
    case frIpPort: return LongIntToIp(D.IpPort.IpAddr) + QLatin1Char(':') + QString::number(D.IpPort.Port);
    case frKA: {
        QString name;
        if (D.Ka.bMsg) {
            const TAytMsgFinder &find = AytMsgFinder();
            // Without a finder the message can only be named by its index: an active row with
            // index 7 reads "active : #7". A finder that returns an empty text, or a row with no
            // message chosen, leads to "none".
            name = find ? find(D.Ka.Idx) : QStringLiteral("#") + QString::number(D.Ka.Idx);
        }
        return active(D.Ka.bActive) + (name.isEmpty() ? QStringLiteral("none") : name);
    }
    case frAR: return active(D.Ar.bActive);
    default: return s;
    }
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

// Serves the rows with a simple value; the rows marked valNone are read by the typed getters that
// follow.
bool TIpSetMulti_Form::GetParamValue(qint32 Id, QVariant &Value) const
{
    return m_params->GetParamValue(Id, Value);
}

// The typed values, each one field of the parameter's row.
bool TIpSetMulti_Form::GetBindParams(qint32 Id, TBindParams &Value) const
{
    // The member pointer picks the struct to copy, so one template serves all typed getters. The
    // caller has to pair id and getter: 101 with GetIpPortParams, 102 with GetBindParams, 201 with
    // GetKaParams, 301 with GetArParams.
    return m_params->GetParams(Id, &TSetNodeData::BindParams, Value);
}

bool TIpSetMulti_Form::GetIpPortParams(qint32 Id, TIpPortParams &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::IpPort, Value);
}

bool TIpSetMulti_Form::GetSendMsgParams(qint32 Id, TSendMsg &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::SendMsg, Value);
}

bool TIpSetMulti_Form::GetResProcParams(qint32 Id, TResProcParam &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::ResProc, Value);
}

bool TIpSetMulti_Form::GetActProcParams(qint32 Id, TActProcParam &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::ActProc, Value);
}

bool TIpSetMulti_Form::GetKaParams(qint32 Id, TKaParams &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::Ka, Value);
}

bool TIpSetMulti_Form::GetArParams(qint32 Id, TArParams &Value) const
{
    return m_params->GetParams(Id, &TSetNodeData::Ar, Value);
}

// Keeps one form for reuse. The QPointer turns null when the owner deletes the form, so a dead
// form is not returned. A call with a different owner creates a new form and the pointer follows
// it; the earlier one stays with its parent.
TIpSetMulti_Form *GetIpSetMultiForm(QWidget *Owner)
{
    static QPointer<TIpSetMulti_Form> form;
    if (!form || form->parentWidget() != Owner)
        form = new TIpSetMulti_Form(Owner);
    return form;
}

// Writes the parameters to each slot in list order, leaving a client's other settings untouched.
// Null slots and slots without a client are skipped and use up no address or port step. Host may
// be null; the slot fields are then set without touching the keep-alive client list.
void ApplyIpSetMulti(const TIpSetMulti_Form &Form, const QList<PRackClientListEntry> &Slots, TZelRack_MainForm *Host)
{
    QVariant v;
    TIpPortParams ipPort;
    TBindParams bind;
    TKaParams ka;
    TArParams ar;
    // Both offsets live outside the loop because they count up from one client to the next; the
    // first client gets the entered address and port unchanged.
    quint32 a = 0;
    qint32 p = 0;
    for (PRackClientListEntry s : Slots) {
        if (!s || !s->Client)
            continue;
        TZelRackClient *c = s->Client.get();
        if (Form.GetParamValue(1, v))
            c->SetActive(v.toBool());
        if (Form.GetParamValue(2, v))
            c->SetProtocol(TIpProtocol(v.toInt()));
        if (Form.GetParamValue(3, v))
            c->SetAddInfo(v.toString());
        if (Form.GetIpPortParams(101, ipPort)) {
            // Added as unsigned, so an address number at the upper end wraps round instead of
            // overflowing a signed integer.
            c->SetDestIpAddr(qint32(quint32(ipPort.IpAddr) + a));
            // The sum is made in 64 bits and capped at 65535. With port 65534 and a step per
            // client, three clients get 65534, 65535 and 65535.
            c->SetDestIpPort(qint32(std::min<qint64>(qint64(ipPort.Port) + p, 65535)));
            // bInc is the master switch; bIncIp and bIncPort count only when it is set. With port
            // 5000 and only bIncPort beside it, the clients get 5000, 5001 and 5002 at the same
            // address.
            if (ipPort.bInc) {
                if (ipPort.bIncIp)
                    ++a;
                if (ipPort.bIncPort)
                    ++p;
            }
        }
        if (Form.GetBindParams(102, bind)) {
            c->SetBind(bind.bBind);
            c->SetBindIpAddr(bind.IpAddr);
            c->SetBindIpPort(bind.Port);
        }
        if (Form.GetParamValue(103, v))
            c->AutoConnect = v.toBool();
        if (Form.GetParamValue(106, v))
            c->SetUdpDiscOnErr(v.toBool());
        if (Form.GetParamValue(104, v))
            c->Reconnect = v.toBool();
        if (Form.GetParamValue(105, v))
            c->SetReconnectTime(v.toInt());
        if (Form.GetKaParams(201, ka)) {
            // No chosen message, or one the keep-alive list no longer holds: no message.
            bool known = ka.bMsg;
            // Only a registered finder can tell whether the message still exists; without one the
            // chosen index is taken as it is.
            if (known && AytMsgFinder())
                known = !AytMsgFinder()(ka.Idx).isEmpty();
            s->AytMsgIdx = known ? qint64(ka.Idx) : -1;
            // Keep-alive needs both a message and the active flag, so a row marked active without
            // a known message switches it off and takes the slot off the host's list.
            s->AytAct = known && ka.bActive;
            if (Host) {
                if (s->AytAct)
                    Host->AddAytClient(s->Index);
                else
                    Host->RemoveAytClient(s->Index);
            }
        }
        if (Form.GetParamValue(202, v))
            s->AytTime = v.toInt();
        if (Form.GetArParams(301, ar)) {
            // Cleared first so that the chosen entries replace the client's old ones instead of
            // adding to them; an empty list leaves the client with none.
            c->ClearRespIdx();
            c->SetAutoRespAct(ar.bActive);
            for (quint32 idx : ar.IdxList)
                c->AddRespIdx(idx);
        }
    }
}

} // namespace zelrack
