/*
 * Edits one TDataProcessor through a row of widgets backed by plain fields. SetValue loads fields
 * and widgets, the signal handlers write the user's changes back to the fields, and GetValue
 * builds its answer from the fields alone. showProcessor turns ProcIdx into CurProc by searching
 * ProcList, so Init has to supply the list before SetValue can find a processor. updateControls
 * then derives what is enabled from Active, CurProc and ForceStart. While SetValue and
 * updateControls set widgets, m_loading silences the checkbox and radio handlers that would take
 * this for user input.
 */
#include "toolbox/fr_simplepreproc.h"

#include "engine/ui/frm_preprocset.h"
#include "engine/ui/frm_procparams.h"
#include "toolbox/frm_settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zeltoolbox {

namespace {

QToolButton *speedButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(23, 22);
    return b;
}

QSpinBox *spin(QWidget *parent, const char *name, int max, int value)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, max);
    s->setValue(value);
    // Taken after setRange because the size hint depends on the longest number in the range. The
    // width is at least 70: a hint of 62 gives 70, a hint of 84 gives 84.
    s->setFixedWidth(std::max(70, s->minimumSizeHint().width()));
    return s;
}

void setLabelColor(QLabel *l, bool on)
{
    l->setStyleSheet(on ? QStringLiteral("color: #000000") : QStringLiteral("color: #808080"));
}

} // namespace

TSimplePreProc_Frame::TSimplePreProc_Frame(TPingJobList &Jobs, QWidget *parent) : QFrame(parent), Jobs(Jobs)
{
    setObjectName(QStringLiteral("SimplePreProc_Frame"));
    resize(460, 100);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    auto *top = new QHBoxLayout;
    Active_CB = new QCheckBox(QStringLiteral("Active"), this);
    Active_CB->setObjectName(QStringLiteral("Active_CB"));
    PreProc_Edit = new QLineEdit(this);
    PreProc_Edit->setObjectName(QStringLiteral("PreProc_Edit"));
    PreProc_Edit->setReadOnly(true);
    AddPreProc_SB = speedButton(this, "AddPreProc_SB", QStringLiteral("+"), QStringLiteral("add data-processor"));
    DelPreProc_SB = speedButton(this, "DelPreProc_SB", QStringLiteral("-"), QStringLiteral("remove data-processor"));
    Param_Shape = new QFrame(this);
    // updateParamMark selects the frame by this name in its style sheet; under another name the
    // border would no longer be drawn.
    Param_Shape->setObjectName(QStringLiteral("Param_Shape"));
    auto *ps = new QHBoxLayout(Param_Shape);
    ps->setContentsMargins(2, 2, 2, 2);
    Param_TB = speedButton(Param_Shape, "Param_TB", QStringLiteral("P"), QStringLiteral("edit parameters"));
    ps->addWidget(Param_TB);
    top->addWidget(Active_CB);
    top->addWidget(PreProc_Edit, 1);
    top->addWidget(AddPreProc_SB);
    top->addWidget(DelPreProc_SB);
    top->addWidget(Param_Shape);
    v->addLayout(top);

    Property_Panel = new QWidget(this);
    Property_Panel->setObjectName(QStringLiteral("Property_Panel"));
    Property_Panel->setFixedHeight(43);
    auto *g = new QGridLayout(Property_Panel);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(1);
    Runs_Label = new QLabel(QStringLiteral("runs"), Property_Panel);
    Pause_Label = new QLabel(QStringLiteral("pause [min.]"), Property_Panel);
    ErrorTs_Label = new QLabel(QStringLiteral("error-threshold"), Property_Panel);
    StartOn_Label = new QLabel(QStringLiteral("status-conditions"), Property_Panel);
    StartOn_Label->setObjectName(QStringLiteral("StartOn_Label"));
    Runs_SpinEdit = spin(Property_Panel, "Runs_SpinEdit", 100000, 10);
    Pause_SpinEdit = spin(Property_Panel, "Pause_SpinEdit", 60, 10);
    ErrorTs_SpinEdit = spin(Property_Panel, "ErrorTs_SpinEdit", 100000, 100);
    Error_RB = new QRadioButton(QStringLiteral("Error"), Property_Panel);
    Error_RB->setObjectName(QStringLiteral("Error_RB"));
    Error_RB->setChecked(true);
    Ok_RB = new QRadioButton(QStringLiteral("OK"), Property_Panel);
    Ok_RB->setObjectName(QStringLiteral("Ok_RB"));
    ForceProc_CB = new QCheckBox(QStringLiteral("force start"), Property_Panel);
    ForceProc_CB->setObjectName(QStringLiteral("ForceProc_CB"));
    SetStat_CB = new QCheckBox(QStringLiteral("set status"), Property_Panel);
    SetStat_CB->setObjectName(QStringLiteral("SetStat_CB"));
    g->addWidget(Runs_Label, 0, 0);
    g->addWidget(Runs_SpinEdit, 1, 0);
    g->addWidget(Pause_Label, 0, 1);
    g->addWidget(Pause_SpinEdit, 1, 1);
    g->addWidget(ErrorTs_Label, 0, 2);
    g->addWidget(ErrorTs_SpinEdit, 1, 2);
    g->addWidget(StartOn_Label, 0, 3, 1, 2);
    g->addWidget(Error_RB, 1, 3);
    g->addWidget(Ok_RB, 1, 4);
    g->addWidget(ForceProc_CB, 0, 5);
    g->addWidget(SetStat_CB, 1, 5);
    g->setColumnStretch(6, 1);
    v->addWidget(Property_Panel);
    v->addStretch(1);

    // The connections come last, so the start values set above reach no handler and the fields
    // keep their defaults from the class.
    connect(Active_CB, &QCheckBox::toggled, this, [this] { Active_CBChange(); });
    connect(DelPreProc_SB, &QToolButton::clicked, this, [this] { DelPreProc_SBClick(); });
    connect(Param_TB, &QToolButton::clicked, this, [this] { Param_TBClick(); });
    connect(Runs_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Runs = v; });
    connect(Pause_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { PauseMin = v; });
    connect(ErrorTs_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { ErrorThreshold = v; });
    // Both radio buttons sit in one parent and exclude each other, so one click toggles both. Each
    // lambda works out StartOk from its own button and they agree: choosing OK gives !false here
    // and true in the other.
    connect(Error_RB, &QRadioButton::toggled, this, [this] {
        if (!m_loading)
            StartOk = !Error_RB->isChecked();
    });
    connect(Ok_RB, &QRadioButton::toggled, this, [this] {
        if (!m_loading)
            StartOk = Ok_RB->isChecked();
    });
    connect(ForceProc_CB, &QCheckBox::toggled, this, [this] { ForceProc_CBChange(); });
    connect(SetStat_CB, &QCheckBox::toggled, this, [this](bool on) { SetStatus = on; });
}

void TSimplePreProc_Frame::Init(QList<PPreProcessor> *List)
{
    // The add button is bound here (not in the constructor): a frame never initialised offers
    // no choice.
    disconnect(AddPreProc_SB, &QToolButton::clicked, this, nullptr);
    // The disconnect above leaves one connection however often Init runs; a second one would open
    // the dialog twice for each click.
    connect(AddPreProc_SB, &QToolButton::clicked, this, [this] { AddPreProc_SBClick(); });
    CurProc = nullptr;
    Property_Panel->setVisible(true);
    // Must be set before showProcessor below, which searches this list. The pointer is kept and
    // used again by later calls, so the list has to outlive the frame's use of it.
    ProcList = List;
    Active = false;
    Params.clear();
    CaptionText = QStringLiteral("Active");
    Runs = PauseMin = ErrorThreshold = 0;
    ForceStart = StartOk = SetStatus = false;
    showProcessor();
    SetCaption(CaptionText);
    updateControls();
}

void TSimplePreProc_Frame::SetValue(const TDataProcessor &Value)
{
    // Held until the widgets are loaded, so that Active_CBChange and ForceProc_CBChange return at
    // once: loading a value calls no OnChange, and updateControls runs once at the end instead of
    // on half-loaded state.
    ++m_loading;
    Property_Panel->setVisible(true);
    ProcIdx = Value.ActPreProcIdx;
    Runs = Value.iSequence;
    PauseMin = Value.iSequenceTime;
    ErrorThreshold = Value.iDataError;
    // A spin edit sends valueChanged only when its number changes. With 200000 runs the edit stops
    // at 100000; if it already stood there, no signal comes and Runs would stay 200000, hence the
    // reading back below.
    Runs_SpinEdit->setValue(Runs);
    Pause_SpinEdit->setValue(PauseMin);
    ErrorTs_SpinEdit->setValue(ErrorThreshold);
    // The spin edits bring values into their ranges; the fields take what they show.
    Runs = Runs_SpinEdit->value();
    PauseMin = Pause_SpinEdit->value();
    ErrorThreshold = ErrorTs_SpinEdit->value();
    ForceStart = Value.bForceProc;
    ForceProc_CB->setChecked(ForceStart);
    SetStatus = Value.bSetStatus;
    SetStat_CB->setChecked(SetStatus);
    StartOk = Value.bStartOk;
    // An auto-exclusive button that is checked ignores setChecked(false). With StartOk true and
    // Error_RB checked, the first call does nothing and it is the checking of Ok_RB that clears
    // Error_RB, so both calls are needed.
    Error_RB->setChecked(!StartOk);
    Ok_RB->setChecked(StartOk);
    if (ProcIdx == -1) {
        Active = false;
        Params.clear();
        showProcessor();
    } else {
        // Has to run before Params is taken from Value, because for a found processor it fills
        // Params with that processor's own defaults. In the other order the stored parameters
        // would be lost. For an index not in the list it also sets ProcIdx back to -1.
        showProcessor();
        if (!CurProc) {
            Active = false;
            Params.clear();
        } else {
            Active = Value.ActProcAct;
            Params = Value.ActPreProcParam;
        }
    }
    // Set only now, since the lookup above may have turned Active off although Value asked for it.
    Active_CB->setChecked(Active);
    --m_loading;
    updateParamMark();
    updateControls();
}

TDataProcessor TSimplePreProc_Frame::GetValue() const
{
    TDataProcessor r;
    r.iSequence = Runs;
    r.iSequenceTime = PauseMin;
    r.iDataError = ErrorThreshold;
    r.ActPreProcIdx = ProcIdx;
    r.ActProcAct = Active;
    r.ActPreProcParam = Params;
    r.bForceProc = ForceStart;
    r.bStartOk = StartOk;
    r.bSetStatus = SetStatus;
    r.iRunCount = 0;
    r.lastRun = QDateTime();
    r.iErrorCount = 0;
    return r;
}

void TSimplePreProc_Frame::SetCaption(const QString &Text)
{
    CaptionText = Text;
    Active_CB->setText(Text);
}

// Runs without m_loading, so if the checkbox really changes state, its toggled signal goes through
// Active_CBChange and OnChange is called as for a click. The updateControls here covers the case
// where the checkbox already had the value and no signal came.
void TSimplePreProc_Frame::SetActive(bool Value)
{
    Active = Value;
    Active_CB->setChecked(Value);
    updateControls();
}

// Init and SetValue both show the panel again, so a caller that wants it hidden must call this
// after them.
void TSimplePreProc_Frame::SetPropertiesVisible(bool Visible)
{
    Property_Panel->setVisible(Visible);
}

void TSimplePreProc_Frame::Active_CBChange()
{
    if (m_loading)
        return;
    Active = Active_CB->isChecked();
    // The listener is called before updateControls, so changes it makes to the frame's fields
    // still show in the enabled states.
    if (OnChange)
        OnChange(this);
    updateControls();
}

void TSimplePreProc_Frame::ForceProc_CBChange()
{
    if (m_loading)
        return;
    ForceStart = ForceProc_CB->isChecked();
    updateControls();
}

void TSimplePreProc_Frame::AddPreProc_SBClick()
{
    if (!ProcList)
        return;
    // The dialog may add to the list: only while no ping pass reads it.
    if (!WaitUntilNoPassRuns(Jobs, this))
        return;
    TPreProcSet_Form *f = GetPreProcSetForm();
    f->ProcList = ProcList;
    // Cleared first, so that an entry found after exec was chosen in this run of the dialog and is
    // not left from an earlier one.
    f->SelEntry = nullptr;
    if (f->exec() == QDialog::Accepted && f->SelEntry) {
        ProcIdx = f->SelEntry->idx;
        // Replaces Params with the defaults of the chosen processor; parameters edited for the
        // previous one are dropped. Cancelling skips this and keeps both processor and parameters.
        showProcessor();
    }
    updateControls();
}

// Clears index and parameters before SetActive, because that may call OnChange, and a listener
// reading GetValue then already gets no processor. Afterwards the add button is disabled until the
// user ticks "Active" again.
void TSimplePreProc_Frame::DelPreProc_SBClick()
{
    ProcIdx = -1;
    Params.clear();
    SetActive(false);
    showProcessor();
    updateControls();
}

// The dialog works on its own copy of the string: Params changes only on OK, and the mark is then
// redrawn because the string may have become empty or filled.
void TSimplePreProc_Frame::Param_TBClick()
{
    TProcParams_Form *f = GetProcParamsForm();
    f->SetProcessParams(Params);
    if (f->exec() == QDialog::Accepted)
        Params = f->GetProcessParams();
    updateParamMark();
}

// Looks ProcIdx up in ProcList and brings name, parameters and CurProc in line with the result.
// Without a hit it also resets ProcIdx, Params and Active, but does not touch Active_CB. The
// button states set here depend only on the processor; callers run updateControls afterwards to
// bring in Active.
void TSimplePreProc_Frame::showProcessor()
{
    DelPreProc_SB->setEnabled(false);
    Param_TB->setEnabled(false);
    CurProc = ProcList ? FindPreProcByIdx(ProcIdx, ProcList) : nullptr;
    if (!CurProc) {
        PreProc_Edit->setText(QStringLiteral("none"));
        ProcIdx = -1;
        Params.clear();
        Active = false;
    } else {
        PreProc_Edit->setText(CurProc->sName);
        Params = CurProc->ProcessParams;
        DelPreProc_SB->setEnabled(true);
        Param_TB->setEnabled(true);
    }
    updateParamMark();
}

void TSimplePreProc_Frame::updateParamMark()
{
    // Green when there are parameters, grey when the string is empty. The #Param_Shape selector
    // keeps the border off the tool button inside the frame, which would otherwise inherit the
    // rule.
    Param_Shape->setStyleSheet(Params.isEmpty() ? QStringLiteral("#Param_Shape { border: 1px solid #808080; }")
                                                : QStringLiteral("#Param_Shape { border: 1px solid #00E100; }"));
}

void TSimplePreProc_Frame::updateControls()
{
    // Active_CB is left out of this list, as it is the way back from the inactive state. The loop
    // treats the remove and parameter buttons like the rest, so the CurProc test has to follow it.
    for (QWidget *w : {static_cast<QWidget *>(AddPreProc_SB), static_cast<QWidget *>(DelPreProc_SB),
                       static_cast<QWidget *>(Param_TB), static_cast<QWidget *>(Runs_SpinEdit),
                       static_cast<QWidget *>(Pause_SpinEdit), static_cast<QWidget *>(ErrorTs_SpinEdit),
                       static_cast<QWidget *>(ForceProc_CB), static_cast<QWidget *>(SetStat_CB)})
        w->setEnabled(Active);
    // Remove and parameters only with a processor chosen.
    if (!CurProc) {
        DelPreProc_SB->setEnabled(false);
        Param_TB->setEnabled(false);
    }
    Param_Shape->setVisible(Active);
    PreProc_Edit->setStyleSheet(Active ? QStringLiteral("background: #FFFFFF") : QStringLiteral("background: #C0C0C0"));
    for (QLabel *l : {Runs_Label, Pause_Label, ErrorTs_Label})
        setLabelColor(l, Active);
    // Keeps the radio lambdas from writing StartOk while the buttons are being set from it.
    ++m_loading;
    Error_RB->setEnabled(false);
    Ok_RB->setEnabled(false);
    setLabelColor(StartOn_Label, false);
    Error_RB->setChecked(!StartOk);
    Ok_RB->setChecked(StartOk);
    // The status condition starts out disabled and grey and is released only here. Active with
    // ForceStart set leaves it locked, yet StartOk keeps its value and applies again once "force
    // start" is cleared.
    if (!ForceStart && Active) {
        Error_RB->setEnabled(true);
        Ok_RB->setEnabled(true);
        setLabelColor(StartOn_Label, true);
    }
    --m_loading;
}

} // namespace zeltoolbox
