// The rack's result-processor value frame (see the header).
#include "rack/fr_valresproc.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace zelrack {

// Gives the shared processor frame its result-processor names and layout, and on OK copies the
// tick, the library file and the parameter text into a TResProcParam; choosing, removing and
// clearing run in the base.
TValResProc_Frame::TValResProc_Frame(QWidget *parent)
    : TValProcBase_Frame(parent, "ValResProc_Frame", "ResPreProc_Edit", "DelPreProc_SB", "ResPreProcParam_Edit")
{
    Active_CB = m_active;
    ResPreProc_Edit = m_name;
    ResPreProcParam_Edit = m_param;
    ResPreProc_SB = m_choose;
    DelPreProc_SB = m_remove;
    m_grid->addWidget(Active_CB, 0, 0);
    m_grid->addWidget(ResPreProc_Edit, 0, 1);
    m_grid->addWidget(ResPreProc_SB, 0, 2);
    m_grid->addWidget(DelPreProc_SB, 0, 3);
    m_grid->addWidget(new QLabel(QStringLiteral("Parameter"), this), 1, 0, 1, 4);
    m_grid->addWidget(ResPreProcParam_Edit, 2, 0, 1, 4);
    m_grid->setColumnStretch(1, 1);
    finish();
    Clear();
}

void TValResProc_Frame::takeValue()
{
    Value.bActive = Active_CB->isChecked();
    // The base's stored file, since the edit field shows a name; it is empty after Clear or a
    // removal.
    Value.sDllFn = dllFn();
    Value.sParams = ResPreProcParam_Edit->text();
}

} // namespace zelrack
