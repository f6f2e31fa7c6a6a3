// The rack's processor value frames' shared part (see the header).
#include "rack/fr_valprocbase.h"

#include "engine/ui/frm_preprocset.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zelrack {

// Keeps the chosen data processor for the processor frames and runs their buttons. m_dllFn holds
// the library file, while m_name shows the matching name. The derived constructor fills m_grid
// with the controls made here and then calls finish(), which installs the grid and connects the
// buttons; OK lets the derived takeValue build Value before OnOK is called.
TValProcBase_Frame::TValProcBase_Frame(QWidget *parent, const char *FrameName, const char *NameEdit,
                                       const char *RemoveButton, const char *ParamEdit)
    : QWidget(parent)
{
    setObjectName(QLatin1String(FrameName));
    m_active = new QCheckBox(QStringLiteral("Active"), this);
    m_active->setObjectName(QStringLiteral("Active_CB"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QLatin1String(NameEdit));
    m_name->setReadOnly(true);
    m_choose = new QToolButton(this);
    m_choose->setObjectName(QStringLiteral("ResPreProc_SB"));
    m_choose->setText(QStringLiteral("..."));
    m_choose->setToolTip(QStringLiteral("Choose Data-Processor"));
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QLatin1String(RemoveButton));
    m_remove->setText(QStringLiteral("X"));
    m_remove->setToolTip(QStringLiteral("Remove Data-Processor"));
    m_param = new QLineEdit(this);
    m_param->setObjectName(QLatin1String(ParamEdit));
    m_grid = new QGridLayout;
    m_grid->setSpacing(2);
}

void TValProcBase_Frame::finish()
{
    LayOutValFrameGrid(this, m_grid, OK_BitBtn, Cancel_BitBtn);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { Cancel_BitBtnClick(); });
    connect(m_choose, &QToolButton::clicked, this, [this] { chooseClick(); });
    connect(m_remove, &QToolButton::clicked, this, [this] { removeClick(); });
}

void TValProcBase_Frame::clearProcessor()
{
    m_active->setChecked(false);
    // File and shown name change together here, in ChooseProcessor and in removeClick. If one
    // changed alone, the user would see another processor than the one OK hands out.
    m_dllFn.clear();
    m_name->setText(QStringLiteral("none"));
    m_param->clear();
}

void TValProcBase_Frame::ChooseProcessor(const QString &Name, const QString &DllFn)
{
    m_dllFn = DllFn;
    m_name->setText(Name);
}

void TValProcBase_Frame::chooseClick()
{
    TPreProcSet_Form *f = GetPreProcSetForm();
    // The form can be accepted with no entry selected, so SelEntry is tested before use. Without
    // an accepted entry the earlier processor stays.
    if (f->exec() == QDialog::Accepted && f->SelEntry)
        ChooseProcessor(f->SelEntry->sName, f->SelEntry->sDllFn);
}

// Unlike clearProcessor, this keeps the Active tick and the parameter text, ready for another
// processor.
void TValProcBase_Frame::removeClick()
{
    m_dllFn.clear();
    m_name->setText(QStringLiteral("none"));
}

void TValProcBase_Frame::OK_BitBtnClick()
{
    takeValue();
    if (OnOK)
        OnOK(this);
}

// Value stays as it was, but the controls keep what the user typed; nothing is reset here.
void TValProcBase_Frame::Cancel_BitBtnClick()
{
    if (OnCancel)
        OnCancel(this);
}

} // namespace zelrack
