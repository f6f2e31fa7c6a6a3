/*
 * Edits one rule in a modal dialog whose middle part changes with the rule type: integer, string
 * or data processor. SetRule takes the rule and fills the widgets, ShowType shows the part that
 * fits, and Ok_BitBtnClick writes the widgets and the chosen frame back. Processor choice and
 * parameters do not wait for OK but go into the rule at once. done lets go of the rule at each
 * closing, so SetRule has to precede every exec.
 */
#include "engine/ui/frm_rule.h"

#include "controls/colorutil.h"
#include "core/mainwindow_intf.h"
#include "core/ui/dlgbuttons.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/fr_rule.h"
#include "engine/ui/fr_rulestr.h"
#include "engine/ui/procchoice.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Holds the one form that GetRuleForm makes on demand and reuses; the destructor clears it, so a
// later call makes a new form.
TRule_Form *Rule_Form = nullptr;

TRule_Form *GetRuleForm()
{
    if (!Rule_Form)
        Rule_Form = new TRule_Form(nullptr);
    return Rule_Form;
}

TRule_Form::TRule_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Rule_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Rule Definition"));
    setMinimumWidth(640);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);

    Rule_GB = new QGroupBox(QStringLiteral("Rule Settings"), this);
    Rule_GB->setObjectName(QStringLiteral("Rule_GB"));
    auto *g = new QGridLayout(Rule_GB);
    Act_CB = new QCheckBox(QStringLiteral("Active"), Rule_GB);
    Act_CB->setObjectName(QStringLiteral("Act_CB"));
    g->addWidget(Act_CB, 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Name"), Rule_GB), 0, 1);
    Name_Edit = new QLineEdit(Rule_GB);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    g->addWidget(Name_Edit, 0, 2, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Value Interpretation"), Rule_GB), 1, 1);
    Int_RB = new QRadioButton(QStringLiteral("Integer"), Rule_GB);
    Int_RB->setObjectName(QStringLiteral("Int_RB"));
    Int_RB->setChecked(true);
    Str_RB = new QRadioButton(QStringLiteral("String"), Rule_GB);
    Str_RB->setObjectName(QStringLiteral("Str_RB"));
    Proc_RB = new QRadioButton(QStringLiteral("Data-Processor"), Rule_GB);
    Proc_RB->setObjectName(QStringLiteral("Proc_RB"));
    g->addWidget(Int_RB, 1, 2);
    g->addWidget(Str_RB, 1, 3);
    g->addWidget(Proc_RB, 1, 4);
    g->setColumnStretch(5, 1);
    main->addWidget(Rule_GB);

    Rule_Panel = new QWidget(this);
    Rule_Panel->setObjectName(QStringLiteral("Rule_Panel"));
    auto *rp = new QVBoxLayout(Rule_Panel);
    rp->setContentsMargins(0, 0, 0, 0);
    m_int = new TRuleInt_Frame(Rule_Panel);
    m_str = new TRuleStr_Frame(Rule_Panel);
    DataProc_GB = new QGroupBox(QStringLiteral("Data-Processor"), Rule_Panel);
    DataProc_GB->setObjectName(QStringLiteral("DataProc_GB"));
    auto *dp = new QVBoxLayout(DataProc_GB);
    dp->setContentsMargins(8, 8, 8, 8);
    m_proc = new TPreProcessor_Frame(DataProc_GB);
    m_proc->setFixedWidth(350);
    dp->addWidget(m_proc, 0, Qt::AlignLeft);
    auto *out = new QHBoxLayout;
    CheckOut_CB = new QCheckBox(QStringLiteral("check output"), DataProc_GB);
    CheckOut_CB->setObjectName(QStringLiteral("CheckOut_CB"));
    Output_Edit = new QLineEdit(DataProc_GB);
    Output_Edit->setObjectName(QStringLiteral("Output_Edit"));
    out->addWidget(CheckOut_CB);
    out->addWidget(Output_Edit, 1);
    dp->addLayout(out);
    // All three parts start hidden; ShowType later shows the one that belongs to the type.
    for (QWidget *w :
         {static_cast<QWidget *>(m_int), static_cast<QWidget *>(m_str), static_cast<QWidget *>(DataProc_GB)}) {
        rp->addWidget(w);
        w->hide();
    }
    main->addWidget(Rule_Panel);

    GroupBox1 = new QGroupBox(QStringLiteral("Rule Description"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *gl = new QVBoxLayout(GroupBox1);
    Info_Memo = new QPlainTextEdit(GroupBox1);
    Info_Memo->setObjectName(QStringLiteral("Info_Memo"));
    QPalette ip = Info_Memo->palette();
    ip.setColor(QPalette::Base, ColorToQColor(TColor(0xE9F3E9)));
    Info_Memo->setPalette(ip);
    Info_Memo->setMinimumHeight(60);
    gl->addWidget(Info_Memo);
    main->addWidget(GroupBox1, 1);

    Panel1 = NewOkCancelPanel(this, "Panel1", QMargins(0, 0, 8, 0), -1, {QStringLiteral("&Ok"), "Ok_BitBtn", true},
                              Ok_BitBtn, Cancel_BitBtn);
    main->addWidget(Panel1);

    m_int->InitFrame();
    m_str->InitFrame();
    // The processor bar only chooses: no start, no dialog.
    m_proc->InitFrame();
    m_proc->SetButtonLayout(1);
    m_proc->SetStartAllowed(false);
    // Gives the bar the background colour of the group box around it.
    QPalette pp = m_proc->palette();
    pp.setColor(QPalette::Window, DataProc_GB->palette().color(QPalette::Window));
    m_proc->setPalette(pp);
    m_proc->OnProcessorChanged = [this] { procChosen(); };
    m_proc->OnParamsChanged = [this] { procParamsChanged(); };

    // clicked answers the user only, not setChecked. SetRule therefore calls ShowType itself after
    // checking a button.
    connect(Int_RB, &QRadioButton::clicked, this, [this] { ShowType(0); });
    connect(Str_RB, &QRadioButton::clicked, this, [this] { ShowType(1); });
    connect(Proc_RB, &QRadioButton::clicked, this, [this] { ShowType(2); });
    connect(CheckOut_CB, &QCheckBox::toggled, this, [this] { CheckOut_CBChange(); });
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    // The box starts unchecked and toggled has not fired yet, so the output field is disabled here
    // once.
    CheckOut_CBChange();
}

TRule_Form::~TRule_Form()
{
    if (Rule_Form == this)
        Rule_Form = nullptr;
}

void TRule_Form::SetRule(PRuleListEntry Rule, bool EditMode)
{
    m_rule = Rule;
    // An earlier call in edit mode may have left two of the buttons disabled, so all are released
    // first, even when no rule follows.
    for (QRadioButton *b : {Int_RB, Str_RB, Proc_RB})
        b->setEnabled(true);
    if (!Rule)
        return;
    Name_Edit->setText(Rule->sName);
    Info_Memo->setPlainText(Rule->sInfo);
    Act_CB->setChecked(Rule->bAct);
    CheckOut_CB->setChecked(Rule->bProcOut);
    Output_Edit->setText(Rule->sProcOut);
    // Any type other than string or processor is treated as integer.
    qint32 type = 0;
    QRadioButton *own = Int_RB;
    if (Rule->rulrType == rtStr) {
        type = 1;
        own = Str_RB;
    } else if (Rule->rulrType == rtProc) {
        type = 2;
        own = Proc_RB;
    }
    // Checking one button releases the other two, as all three share Rule_GB as parent.
    own->setChecked(true);
    // An existing rule keeps its type: for a string rule only Str_RB stays enabled. A new rule may
    // take any of the three.
    if (EditMode)
        for (QRadioButton *b : {Int_RB, Str_RB, Proc_RB})
            b->setEnabled(b == own);
    // Both frames get the rule, not just the visible one, so neither is left with a null rule from
    // the last closing.
    m_int->SetRule(Rule);
    m_str->SetRule(Rule);
    ShowType(type);
    showProcChoice();
    CheckOut_CBChange();
}

void TRule_Form::done(int r)
{
    QDialog::done(r);
    // The caller frees a new rule after Cancel, so neither the form nor its frames may keep the
    // pointer. On OK the values have been written before this runs.
    m_rule = nullptr;
    m_int->SetRule(nullptr);
    m_str->SetRule(nullptr);
    m_proc->Processor = nullptr;
}

// Hides everything before showing one part, so two are not visible together; a number outside 0 to
// 2 leaves the area empty.
void TRule_Form::ShowType(qint32 Type)
{
    m_int->hide();
    m_str->hide();
    DataProc_GB->hide();
    switch (Type) {
    case 0:
        // The frame is handed the rule again at each switch to its type, in addition to the call
        // in SetRule.
        m_int->SetRule(m_rule);
        m_int->show();
        break;
    case 1:
        m_str->SetRule(m_rule);
        m_str->show();
        break;
    case 2: DataProc_GB->show(); break;
    default: break;
    }
}

void TRule_Form::CheckOut_CBChange()
{
    Output_Edit->setEnabled(CheckOut_CB->isChecked());
}

void TRule_Form::showProcChoice()
{
    // Without a rule the bar is given null, so it is not left with the use of an earlier rule.
    ShowProcessorUse(m_proc, m_rule ? m_rule->Proc : nullptr);
}

void TRule_Form::procChosen()
{
    if (m_rule && m_rule->Proc)
        TakeChosenProcessor(m_proc, m_rule->Proc);
    // Shows the rule's processor use again after the choice was stored, so the bar reflects what
    // the rule now holds.
    showProcChoice();
}

void TRule_Form::procParamsChanged()
{
    if (m_rule && m_rule->Proc)
        TakeProcessorUseParams(m_proc, m_rule->Proc);
}

void TRule_Form::Ok_BitBtnClick()
{
    if (m_rule) {
        m_rule->sName = Name_Edit->text();
        m_rule->sInfo = Info_Memo->toPlainText();
        m_rule->bAct = Act_CB->isChecked();
        m_rule->bProcOut = CheckOut_CB->isChecked();
        m_rule->sProcOut = Output_Edit->text();
        // Only the frame of the checked type writes its values; input left in the other frame is
        // dropped.
        if (Str_RB->isChecked()) {
            m_str->GetRule();
            m_rule->rulrType = rtStr;
        } else if (Int_RB->isChecked()) {
            m_int->GetRule();
            m_rule->rulrType = rtInt;
        } else if (Proc_RB->isChecked()) {
            // Nothing to fetch here: procChosen and procParamsChanged have already stored the
            // processor and its parameters in the rule.
            m_rule->rulrType = rtProc;
        }
        // An empty name is replaced, so the rule does not appear as a blank line in the list.
        if (m_rule->sName.isEmpty())
            m_rule->sName = QStringLiteral("rule_name");
    }
    // Has to follow the writing, because accept runs done and that clears m_rule. Without a rule
    // the dialog simply closes as accepted.
    accept();
}
