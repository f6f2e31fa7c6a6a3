/*
 * Wraps the rule editor and the data-processor editor each in a frame with OK and Cancel, for
 * setting a single value. Setup puts the inner editor into its start state and has to run before
 * the frame is used. OK copies the editor's state to Value and then calls OnOK, while Cancel only
 * calls OnCancel. A separate helper fills a combo box with the protocols.
 */
#include "toolbox/fr_valrule.h"

#include "toolbox/fr_simplepreproc.h"
#include "toolbox/fr_simplerule.h"
#include "toolbox/tbdatadefs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeltoolbox {

namespace {

// Hands the new buttons back through the reference parameters; f owns them. Connecting them is
// left to the caller, as each frame has its own handlers.
void addButtons(QFrame *f, QVBoxLayout *v, QPushButton *&ok, QPushButton *&cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    ok = new QPushButton(QStringLiteral("OK"), f);
    ok->setObjectName(QStringLiteral("OK_BitBtn"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), f);
    cancel->setObjectName(QStringLiteral("Cancel_BitBtn"));
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
}

} // namespace

// The disconnect below names the inner frame as receiver because that frame's constructor
// connected the click with itself as context. The button stays visible, but clicking it does
// nothing.
TValRule_Frame::TValRule_Frame(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("ValRule_Frame"));
    resize(1025, 101);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    SimpleRule_Frame1 = new TSimpleRule_Frame(this);
    SimpleRule_Frame1->setObjectName(QStringLiteral("SimpleRule_Frame1"));
    // A rule can be removed here, not chosen.
    disconnect(SimpleRule_Frame1->AddResp_TB, &QToolButton::clicked, SimpleRule_Frame1, nullptr);
    v->addWidget(SimpleRule_Frame1);
    v->addStretch(1);
    addButtons(this, v, OK_BitBtn, Cancel_BitBtn);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
}

void TValRule_Frame::Setup()
{
    // Returns to inactive, 1000 ms and no rule, so OK without any edit yields bDataEval false,
    // iDataTimeOut 1000 and EvalRuleIdx -1.
    SimpleRule_Frame1->Init();
    SimpleRule_Frame1->move(4, 4);
    SimpleRule_Frame1->setFixedHeight(45);
}

void TValRule_Frame::OK_BitBtnClick()
{
    // Only these three members are written; the rest of Value stays as it was. They are set before
    // OnOK so that the listener can read them.
    Value.bDataEval = SimpleRule_Frame1->Active;
    Value.EvalRuleIdx = SimpleRule_Frame1->RuleIdx;
    Value.iDataTimeOut = SimpleRule_Frame1->TimeoutMs;
    if (OnOK)
        OnOK(this);
}

void TValRule_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

TTValActProc_Frame::TTValActProc_Frame(TPingJobList &Jobs, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("TValActProc_Frame"));
    resize(575, 146);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    SimplePreProc_Frame1 = new TSimplePreProc_Frame(Jobs, this);
    SimplePreProc_Frame1->setObjectName(QStringLiteral("SimplePreProc_Frame1"));
    v->addWidget(SimplePreProc_Frame1);
    addButtons(this, v, OK_BitBtn, Cancel_BitBtn);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
}

void TTValActProc_Frame::Setup()
{
    SimplePreProc_Frame1->move(4, 4);
    // The list must be in place before SetValue, which looks the processor up in it. The inner
    // frame keeps a pointer to PreProcList itself, so processors added through its dialog go into
    // that shared list.
    SimplePreProc_Frame1->Init(&PreProcList);
    // Resets Value so that the result of an earlier OK does not appear again.
    InitDataProcessor(&Value);
    SimplePreProc_Frame1->SetValue(Value);
}

void TTValActProc_Frame::OK_BitBtnClick()
{
    // Replaces Value as a whole, unlike the rule frame, which fills in single members.
    Value = SimplePreProc_Frame1->GetValue();
    if (OnOK)
        OnOK(this);
}

void TTValActProc_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

// Clearing first makes repeated calls harmless, with no doubled entries. Each item carries its
// protocol number as item data, so code reading currentData does not depend on the order of the
// items. UDP, number 0, is preselected.
void FillProtocols(QComboBox *Box)
{
    Box->clear();
    Box->addItem(QStringLiteral("UDP"), 0);
    Box->addItem(QStringLiteral("TCP"), 1);
    Box->addItem(QStringLiteral("HTTP"), 2);
    Box->setCurrentIndex(0);
}

} // namespace zeltoolbox
