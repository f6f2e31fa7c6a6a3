/*
 * Runs the dialog that edits one auto-response entry. SetEntry loads the entry into the widgets,
 * showEvent places the window and brings the processor bar and answer memo in line with it, and
 * done drops the pointers on closing. The rule buttons and the processor callbacks work directly
 * on m_entry, while Ok_BitBtnClick copies the other widgets back. SetEntry has to run before each
 * exec: done leaves m_entry null, and without an entry the rule buttons do nothing and OK is
 * refused.
 */
#include "engine/ui/frm_respmsg.h"

#include "controls/OwnMsgDlg.h"
#include "controls/colorutil.h"
#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/preproclist.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/frm_rule.h"
#include "engine/ui/msgmemorout.h"
#include "engine/ui/procchoice.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Set by GetAutoRespForm and reset by the destructor, so that after the form is destroyed the next
// call makes a new one instead of returning a dangling pointer.
TAutoResp_Form *AutoResp_Form = nullptr;

TAutoResp_Form *GetAutoRespForm()
{
    if (!AutoResp_Form)
        AutoResp_Form = new TAutoResp_Form(nullptr);
    return AutoResp_Form;
}

namespace {

// The switch names each type and has no default, so a compiler that checks enum switches can point
// here when a type is added. A value outside the three gives an empty cell.
QString ruleTypeText(TRuleType t)
{
    switch (t) {
    case rtInt: return QStringLiteral("Integer");
    case rtStr: return QStringLiteral("String");
    case rtProc: return QStringLiteral("Processor");
    }
    return QString();
}

// A tool button of the dialog: where it is kept, its object name, caption and hint, whether it
// stays down when pressed, and what a click does.
struct TToolRow {
    // A pointer to member names the field, not a button, so the tables can be constants that exist
    // before any form does. It is applied to a form in addToolButtons and connectActions.
    QToolButton *TAutoResp_Form::*button;
    const char *name;
    const char *caption;
    const char *hint;
    bool checkable;
    void (TAutoResp_Form::*click)();
};

// The rules' buttons, in their order on the panel.
const TToolRow kRuleTools[] = {
    {&TAutoResp_Form::Add_TB, "Add_TB", "+", "add rule", false, &TAutoResp_Form::Add_TBClick},
    {&TAutoResp_Form::Edit_TB, "Edit_TB", "E", "edit rule", false, &TAutoResp_Form::Edit_TBClick},
    {&TAutoResp_Form::Del_TB, "Del_TB", "-", "delete rule", false, &TAutoResp_Form::Del_TBClick},
};

// The answer's buttons, in their order on the panel.
const TToolRow kAnswerTools[] = {
    {&TAutoResp_Form::Clear_TB, "Clear_TB", "Clear", "clear Message", false, &TAutoResp_Form::Clear_TBClick},
    {&TAutoResp_Form::Ascii_TB, "Ascii_TB", "ASCII", "insert ASCII data", false, &TAutoResp_Form::Ascii_TBClick},
    {&TAutoResp_Form::Bin_TB, "Bin_TB", "Bin", "show binary data", true, &TAutoResp_Form::Bin_TBClick},
    {&TAutoResp_Form::Hex_TB, "Hex_TB", "HEX", "HEX Data", true, &TAutoResp_Form::Hex_TBClick},
};

// Makes the buttons of rows on panel, in their order, and puts them into the row layout.
template <size_t N>
void addToolButtons(TAutoResp_Form *form, QWidget *panel, QHBoxLayout *row, const TToolRow (&rows)[N])
{
    for (const TToolRow &r : rows) {
        QToolButton *b = NewToolButton(panel, r.name, QString::fromLatin1(r.caption), QString::fromLatin1(r.hint));
        b->setCheckable(r.checkable);
        // Fills the form's own field. connectActions reads the same tables and uses these fields,
        // so it can run only after the buttons have been made.
        form->*r.button = b;
        row->addWidget(b);
    }
}

} // namespace

TAutoResp_Form::TAutoResp_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AutoResp_Form"));
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::Tool);
    setSizeGripEnabled(true);
    // Instance 2 gives "[2] Auto-Response Message"; a negative instance number leaves the title
    // without a prefix.
    QString prefix;
    if (GetInstanceNo() >= 0)
        prefix = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ");
    setWindowTitle(prefix + QStringLiteral("Auto-Response Message"));
    resize(600, 500);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);

    Splitter5 = new QSplitter(Qt::Vertical, this);
    Splitter5->setObjectName(QStringLiteral("Splitter5"));
    Splitter5->setChildrenCollapsible(false);
    // Both boxes are created as children of Splitter5, so the splitter has to exist first.
    // buildAnswerBox also makes m_proc, which is set up further down.
    buildRulesBox();
    buildAnswerBox();
    Splitter5->addWidget(Rules_GB);
    Splitter5->addWidget(Msg_GB);
    Splitter5->setStretchFactor(0, 1);
    Splitter5->setStretchFactor(1, 1);
    main->addWidget(Splitter5, 1);

    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(0, 0, 8, 0), 4,
                                    {QStringLiteral("&Ok"), "Ok_BitBtn", false}, Ok_BitBtn, Cancel_BitBtn);
    main->addWidget(Bottom_Panel);

    // The frame is initialised before the two callbacks are attached, so nothing it does meanwhile
    // can reach procChosen or procParamsChanged.
    m_proc->InitFrame();
    m_proc->SetStartAllowed(false);
    m_proc->OnProcessorChanged = [this] { procChosen(); };
    m_proc->OnParamsChanged = [this] { procParamsChanged(); };
    connectActions();
    // The hook captures this form, so its key is kept for the destructor to remove it again.
    m_hookKey = AddPreProcDeletingHook([this](PPreProcessor p) { processorDeleting(p); });
}

void TAutoResp_Form::buildRulesBox()
{
    Rules_GB = new QGroupBox(QStringLiteral("Rules"), Splitter5);
    Rules_GB->setObjectName(QStringLiteral("Rules_GB"));
    auto *rl = new QVBoxLayout(Rules_GB);
    // Active, name and "Ackn."
    Panel2 = new QWidget(Rules_GB);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *p2 = new QHBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    Act_CB = new QCheckBox(QStringLiteral("Active"), Panel2);
    Act_CB->setObjectName(QStringLiteral("Act_CB"));
    Name_Edit = new QLineEdit(Panel2);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    Ackn_CB = new QCheckBox(QStringLiteral("Ackn."), Panel2);
    Ackn_CB->setObjectName(QStringLiteral("Ackn_CB"));
    p2->addWidget(Act_CB);
    p2->addWidget(new QLabel(QStringLiteral("Name"), Panel2));
    p2->addWidget(Name_Edit, 1);
    p2->addWidget(Ackn_CB);
    rl->addWidget(Panel2);
    // The rules' buttons and the AND/OR combination.
    Panel3 = new QWidget(Rules_GB);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *p3 = new QHBoxLayout(Panel3);
    p3->setContentsMargins(0, 0, 0, 0);
    p3->setSpacing(2);
    addToolButtons(this, Panel3, p3, kRuleTools);
    p3->addSpacing(12);
    p3->addWidget(new QLabel(QStringLiteral("Operation"), Panel3));
    // The two buttons share Panel3 as parent, which makes Qt treat them as exclusive: checking one
    // clears the other. The Binary/ASCII pair works the same way in Top_Panel.
    And_RB = new QRadioButton(QStringLiteral("AND"), Panel3);
    And_RB->setObjectName(QStringLiteral("And_RB"));
    And_RB->setChecked(true);
    Or_RB = new QRadioButton(QStringLiteral("OR"), Panel3);
    Or_RB->setObjectName(QStringLiteral("Or_RB"));
    p3->addWidget(And_RB);
    p3->addWidget(Or_RB);
    p3->addStretch(1);
    rl->addWidget(Panel3);
    // The list of rules: name with its check box, information and type.
    Rules_VST = new QTreeView(Rules_GB);
    Rules_VST->setObjectName(QStringLiteral("Rules_VST"));
    m_rules = new TRecordListModel<PRuleListEntry>({QStringLiteral("Name"), QStringLiteral("Info"),
                                                    QStringLiteral("Rule-Type")},
                                                   this);
    // The column numbers are the model's own: 0 name, 1 information, 2 type. They stay valid
    // although the view shows the type before the information.
    m_rules->CellData = [](const PRuleListEntry &r, int col, int role) -> QVariant {
        if (role == Qt::DisplayRole) {
            switch (col) {
            case 0: return r->sName;
            case 1: return r->sInfo;
            case 2: return ruleTypeText(r->rulrType);
            default: return {};
            }
        }
        // Only the name column answers the check role; the other columns return an invalid value
        // and so get no box.
        if (role == Qt::CheckStateRole && col == 0)
            return r->bAct ? Qt::Checked : Qt::Unchecked;
        return {};
    };
    m_rules->RowChecked = [](const PRuleListEntry &r, bool on) { r->bAct = on; };
    SetupRecordListView(Rules_VST, m_rules, 0xF0FCFF);
    Rules_VST->setColumnWidth(0, 200);
    Rules_VST->setColumnWidth(2, 80);
    Rules_VST->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Moves the type between name and information on screen only. Widths are still addressed by
    // the model's numbers, so column 2 remains the type in loadColumnWidths and saveColumnWidths.
    Rules_VST->header()->moveSection(2, 1);
    rl->addWidget(Rules_VST, 1);
}

void TAutoResp_Form::buildAnswerBox()
{
    Msg_GB = new QGroupBox(QStringLiteral("Response Message Data"), Splitter5);
    Msg_GB->setObjectName(QStringLiteral("Msg_GB"));
    auto *ml = new QVBoxLayout(Msg_GB);
    // The answer's buttons, its format and the data processor.
    Top_Panel = new QWidget(Msg_GB);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *tp = new QHBoxLayout(Top_Panel);
    tp->setContentsMargins(4, 0, 6, 0);
    tp->setSpacing(2);
    addToolButtons(this, Top_Panel, tp, kAnswerTools);
    tp->addSpacing(8);
    tp->addWidget(new QLabel(QStringLiteral("Msg-Format"), Top_Panel));
    AutoBin_RB = new QRadioButton(QStringLiteral("Binary"), Top_Panel);
    AutoBin_RB->setObjectName(QStringLiteral("AutoBin_RB"));
    AutoText_RB = new QRadioButton(QStringLiteral("ASCII"), Top_Panel);
    AutoText_RB->setObjectName(QStringLiteral("AutoText_RB"));
    AutoText_RB->setChecked(true);
    tp->addWidget(AutoBin_RB);
    tp->addWidget(AutoText_RB);
    tp->addStretch(1);
    m_proc = new TPreProcessor_Frame(Top_Panel);
    tp->addWidget(m_proc);
    ml->addWidget(Top_Panel);
    // The answer as hex text, as bytes (cream) and its length (an odd count in red).
    Msg_Memo = new QPlainTextEdit(Msg_GB);
    Msg_Memo->setObjectName(QStringLiteral("Msg_Memo"));
    ml->addWidget(Msg_Memo, 1);
    Bin_GB = NewBinMemoGroup(Msg_GB, Bin_Memo);
    QPalette cream = Bin_Memo->palette();
    // TColor holds red in its lowest byte, so 0xF0FBFF means red 255, green 251 and blue 240. Read
    // as RGB it would be a pale blue, hence the conversion.
    cream.setColor(QPalette::Base, ColorToQColor(TColor(0xF0FBFF)));
    Bin_Memo->setPalette(cream);
    ml->addWidget(Bin_GB, 1);
    Panel4 = NewMsgLengthPanel(Msg_GB, "Panel4", QStringLiteral("!"), Len_Label, Odd_Label);
    QPalette red = Odd_Label->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Odd_Label->setPalette(red);
    ml->addWidget(Panel4);
}

void TAutoResp_Form::connectActions()
{
    Msg_Memo->installEventFilter(this);
    // textChanged also fires when code sets the text, so SetEntry and the HEX button refresh the
    // length and the byte view without calling for it.
    connect(Msg_Memo, &QPlainTextEdit::textChanged, this, [this] { Msg_MemoChange(); });
    // toggled fires only when the state really changes, which is why SetEntry calls Ackn_CBChange
    // itself.
    connect(Ackn_CB, &QCheckBox::toggled, this, [this] { Ackn_CBChange(); });
    auto connectTools = [this](const auto &rows) {
        for (const TToolRow &r : rows)
            connect(this->*r.button, &QToolButton::clicked, this, [this, click = r.click] { (this->*click)(); });
    };
    connectTools(kRuleTools);
    connect(Rules_VST, &QTreeView::doubleClicked, this, [this] { Edit_TBClick(); });
    connectTools(kAnswerTools);
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
}

TAutoResp_Form::~TAutoResp_Form()
{
    // A hook left behind would call into a destroyed form at the next processor deletion.
    RemovePreProcDeletingHook(m_hookKey);
    // The comparison keeps the shared pointer intact when some other instance of the class is
    // destroyed.
    if (AutoResp_Form == this)
        AutoResp_Form = nullptr;
}

// Instance 2 stores under "zelrack_resp_2", so several running instances keep separate window
// positions.
QString TAutoResp_Form::geometryPrefix() const
{
    return QStringLiteral("zelrack_resp_") + QString::number(GetInstanceNo());
}

// The model holds the same rule pointers as RuleEntries, in the same order. Code that changes one
// list has to change the other too, as Add_TBClick and Del_TBClick do.
void TAutoResp_Form::rebuildRules()
{
    m_rules->Clear();
    if (m_entry)
        for (PRuleListEntry r : m_entry->RuleEntries)
            m_rules->Append(r);
}

void TAutoResp_Form::SetEntry(PAutoListEntry Entry)
{
    if (!Entry)
        return;
    // Set before the widgets: changing Ackn_CB below can run Ackn_CBChange and SetMemoState at
    // once, and they read m_entry.
    m_entry = Entry;
    Name_Edit->setText(Entry->sName);
    Act_CB->setChecked(Entry->bAct);
    Ackn_CB->setChecked(Entry->bAckn);
    // Qt ignores unchecking the checked button of an exclusive pair, so both are set. For an OR
    // entry with AND still down, the first call changes nothing and the second checks OR, which
    // releases AND.
    And_RB->setChecked(Entry->bAndRuleList);
    Or_RB->setChecked(!Entry->bAndRuleList);
    Msg_Memo->setPlainText(Entry->sData);
    AutoText_RB->setChecked(Entry->bText);
    AutoBin_RB->setChecked(!Entry->bText);
    rebuildRules();
    // Needed when the new entry has the same "Ackn." state as the previous one: then toggled does
    // not fire, and the memo would keep the state of the old entry.
    Ackn_CBChange();
}

void TAutoResp_Form::showEvent(QShowEvent *e)
{
    // Geometry: the stored one, else the main window's corner + (100, 20) and 500 high; then
    // centred on the monitor that holds the top-left corner.
    qint32 left = 100, top = 20, width = this->width(), height = 500;
    if (ClSvrMainForm && ClSvrMainForm->Form) {
        left = ClSvrMainForm->Form->x() + 100;
        top = ClSvrMainForm->Form->y() + 20;
    }
    // The values come as top, left, width, height, the same order in which done saves them.
    qint32 st = 0, sl = 0, sw = 0, sh = 0;
    if (LoadFormGeometry(geometryPrefix(), st, sl, sw, sh)) {
        left = sl;
        top = st;
        width = sw;
        height = sh;
    }
    if (width < 1)
        width = 400;
    if (height < 1)
        height = 400;
    // Replaces left and top by the centred position. Of a stored position only the monitor
    // therefore matters: a window closed at the screen edge reopens in the middle of that screen.
    GetMonitorCenterPos(GetMonitorIdxAt(left, top), width, height, left, top);
    setGeometry(left, top, width, height);

    // setChecked does not emit clicked, so Bin_TBClick does not run and the byte view has to be
    // hidden separately.
    Bin_TB->setChecked(false);
    Bin_GB->setVisible(false);
    const QString text = Msg_Memo->toPlainText();
    Bin_Memo->setPlainText(text.isEmpty() ? QString() : QString::fromLatin1(HexToStr(text)));
    if (!And_RB->isChecked() && !Or_RB->isChecked())
        And_RB->setChecked(true);
    updateByteCount();
    loadColumnWidths();
    ShowProcessorUse(m_proc, m_entry ? m_entry->Proc : nullptr);
    SetMemoState();
    // The halves are set at the first showing only, 250 and 250 for a height of 500. Later
    // openings keep the division the user dragged.
    if (!m_shownOnce) {
        m_shownOnce = true;
        Splitter5->setSizes({height / 2, height / 2});
    }
    if (ProgramProfile().ToolboxVariants) {
        // Evaluation rules: no answer, no acknowledge option, every entry active; the rules
        // list takes the whole dialog.
        Msg_GB->setVisible(false);
        Ackn_CB->setVisible(false);
        // insertWidget makes the dialog the parent of Rules_GB, so the test is true at the first
        // showing only and the box is not inserted again. It has to leave the splitter before the
        // splitter is hidden, or it would vanish with it.
        if (Rules_GB->parentWidget() == Splitter5)
            static_cast<QVBoxLayout *>(layout())->insertWidget(0, Rules_GB, 1);
        Splitter5->setVisible(false);
        Act_CB->setVisible(true);
        // The box is locked in the checked state, so OK stores the entry as active. The hidden
        // answer widgets keep their loaded values and are written back by OK as well.
        Act_CB->setChecked(true);
        Act_CB->setEnabled(false);
    }
    QDialog::showEvent(e);
    Name_Edit->setFocus();
}

void TAutoResp_Form::done(int r)
{
    // OK, Cancel and the close box all end here.
    if (isVisible()) {
        // Saved before QDialog::done hides the window. The visibility test keeps a dialog that was
        // not on screen from overwriting the stored geometry.
        saveColumnWidths();
        SaveFormGeometry(geometryPrefix(), y(), x(), width(), height());
    }
    QDialog::done(r);
    // The caller may free the entry once the dialog is closed.
    m_entry = nullptr;
    // The bar and the model would otherwise go on holding a processor and rules that may be gone
    // by the next opening.
    m_proc->Processor = nullptr;
    m_rules->Clear();
}

void TAutoResp_Form::processorDeleting(PPreProcessor Proc)
{
    // The hook stays registered as long as the form exists, so this also runs while the dialog is
    // closed; the null entry ends it then.
    if (!m_entry || !Proc)
        return;
    auto unlink = [Proc](PClSvrPreProcessor use) {
        if (use && use->Proc == Proc)
            ClearProcessorUse(use);
    };
    unlink(m_entry->Proc);
    for (PRuleListEntry r : m_entry->RuleEntries)
        unlink(r->Proc);
    m_rules->RefreshAll();
}

void TAutoResp_Form::loadColumnWidths()
{
    qint32 w0 = 200, w2 = 70;
    // Both defaults are set again on failure, in case one value was read before the other failed.
    // The information column has no stored width because it stretches over the rest.
    if (!ReadInstRegIntegers({{QStringLiteral("w_0_105"), &w0}, {QStringLiteral("w_2_105"), &w2}})) {
        w0 = 200;
        w2 = 70;
    }
    Rules_VST->setColumnWidth(0, w0);
    Rules_VST->setColumnWidth(2, w2);
}

void TAutoResp_Form::saveColumnWidths()
{
    WriteInstRegIntegers({{QStringLiteral("w_0_105"), Rules_VST->columnWidth(0)},
                          {QStringLiteral("w_2_105"), Rules_VST->columnWidth(2)}});
}

bool TAutoResp_Form::eventFilter(QObject *obj, QEvent *ev)
{
    // Typed keys only: keys without a character (cursor keys, delete, shortcuts such as paste)
    // pass, and pasted text is not filtered.
    if (obj == Msg_Memo && HexMemoKeyRefused(ev))
        return true;
    return QDialog::eventFilter(obj, ev);
}

void TAutoResp_Form::Ok_BitBtnClick()
{
    // A missing entry is refused with the same message as an entry without rules, so the lines
    // below can rely on m_entry.
    if (!m_entry || m_entry->RuleEntries.isEmpty()) {
        ShowAppMessageBox(QStringLiteral("No rule defined!"), QStringLiteral("Error"), mtError);
        return;
    }
    m_entry->sName = Name_Edit->text().isEmpty() ? QStringLiteral("autoresp_name") : Name_Edit->text();
    m_entry->bAct = Act_CB->isChecked();
    m_entry->sData = Msg_Memo->toPlainText();
    m_entry->bAndRuleList = And_RB->isChecked();
    m_entry->bAckn = Ackn_CB->isChecked();
    m_entry->bText = AutoText_RB->isChecked();
    // Must come last: accept ends in done, which sets m_entry to null.
    accept();
}

void TAutoResp_Form::Add_TBClick()
{
    if (!m_entry)
        return;
    // The rule belongs to this method until the rule dialog is accepted; then the entry takes it
    // over. On Cancel it is freed here, after TRule_Form::done has let go of it.
    auto *rule = new TRuleListEntry;
    InitRuleListEntry(rule, GetInstanceNo());
    TRule_Form *f = GetRuleForm();
    f->SetRule(rule, false);
    if (f->exec() == QDialog::Accepted) {
        m_entry->RuleEntries.append(rule);
        m_rules->Append(rule);
    } else {
        FreeRuleListEntry(rule);
    }
}

void TAutoResp_Form::Edit_TBClick()
{
    const QModelIndex cur = Rules_VST->currentIndex();
    if (!m_entry || !cur.isValid() || cur.row() >= m_rules->Count())
        return;
    PRuleListEntry rule = m_rules->At(cur.row());
    TRule_Form *f = GetRuleForm();
    // True locks the rule to its present type. The result of exec is not needed, since the rule is
    // changed in place and a refresh after Cancel is harmless.
    f->SetRule(rule, true);
    f->exec();
    m_rules->RefreshAll();
}

void TAutoResp_Form::Del_TBClick()
{
    const QModelIndex cur = Rules_VST->currentIndex();
    if (!m_entry || !cur.isValid() || cur.row() >= m_rules->Count())
        return;
    // Only the answer 1, the Yes button, goes on; every other result leaves the rule alone.
    if (ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName,
                      QStringLiteral("The selected Rule will be deleted! Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
        return;
    // The pointer is fetched before the row goes, because afterwards the same row number means the
    // next rule. The rule is freed last, when neither the model nor the entry refers to it.
    PRuleListEntry rule = m_rules->At(cur.row());
    m_rules->RemoveAt(cur.row());
    m_entry->RuleEntries.removeOne(rule);
    FreeRuleListEntry(rule);
}

void TAutoResp_Form::updateByteCount()
{
    ShowHexByteCount(Msg_Memo, Len_Label, Odd_Label);
}

void TAutoResp_Form::Msg_MemoChange()
{
    updateByteCount();
    ShowHexMemoBytes(Msg_Memo, Bin_Memo);
}

void TAutoResp_Form::Clear_TBClick()
{
    Msg_Memo->clear();
    Bin_Memo->clear();
    updateByteCount();
}

void TAutoResp_Form::Ascii_TBClick()
{
    InsertAsciiConvHex(Msg_Memo);
    updateByteCount();
}

void TAutoResp_Form::Bin_TBClick()
{
    Bin_GB->setVisible(Bin_TB->isChecked());
}

void TAutoResp_Form::Hex_TBClick()
{
    // Acts only when the button goes down; releasing it leaves the text as it is.
    if (!Hex_TB->isChecked())
        return;
    const QString text = Msg_Memo->toPlainText();
    // Text that is not valid hex is normalised first; valid text only changes case, so "4a4b"
    // becomes "4A4B".
    if (!IsHexStr(text))
        Msg_Memo->setPlainText(NormalizeHexStr(text).toUpper());
    else
        Msg_Memo->setPlainText(text.toUpper());
    // setPlainText puts the cursor at the start, so it is moved to the end for further typing.
    Msg_Memo->moveCursor(QTextCursor::End);
}

void TAutoResp_Form::Ackn_CBChange()
{
    Bin_TB->setChecked(false);
    Bin_GB->setVisible(false);
    const bool on = !Ackn_CB->isChecked();
    Msg_Memo->setEnabled(on);
    // Disabling the group box also disables everything in it, including the processor bar and the
    // format buttons.
    Msg_GB->setEnabled(on);
    Bin_TB->setEnabled(on);
    // Runs after the memo was enabled above, because a chosen processor has to disable it again.
    if (on)
        SetMemoState();
}

void TAutoResp_Form::SetMemoState()
{
    // A use counts as empty when its index is -1 or its processor pointer is null, so a use
    // cleared in either way gives the memo back to the user.
    const bool none = !m_entry || !m_entry->Proc || m_entry->Proc->idx == -1 || !m_entry->Proc->Proc;
    // While "Ackn." is set the memo stays disabled and only its colour follows the processor.
    if (!Ackn_CB->isChecked())
        Msg_Memo->setEnabled(none);
    QPalette p = Msg_Memo->palette();
    p.setColor(QPalette::Base, ColorToQColor(TColor(none ? 0xFFFFFF : 0xC0C0C0)));
    Msg_Memo->setPalette(p);
}

void TAutoResp_Form::procChosen()
{
    if (m_entry && m_entry->Proc) {
        PClSvrPreProcessor use = m_entry->Proc;
        TakeChosenProcessor(m_proc, use);
        // The entry's parameters go back into the bar, so both show the same values after the
        // choice.
        m_proc->InitParams = use->InitParams;
        m_proc->ProcessParams = use->ProcessParams;
    }
    // Comes after the choice was stored, since the memo state is read from the entry and not from
    // the bar.
    SetMemoState();
}

void TAutoResp_Form::procParamsChanged()
{
    if (m_entry && m_entry->Proc)
        TakeProcessorUseParams(m_proc, m_entry->Proc);
}
