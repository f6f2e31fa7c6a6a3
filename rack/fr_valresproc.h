// zelrack::TValResProc_Frame: the rack's value frame of a result data processor
// (TResProcParam; see engine/ui/fr_valbuttons.h for what every value frame does). Active_CB
// "Active"; ResPreProc_Edit (read-only) shows the chosen processor's name or "none";
// ResPreProc_SB chooses a processor in the data-processor window (TPreProcSet_Form, shown
// modally with the list and choice its previous user left); DelPreProc_SB forgets it; "Parameter"
// over ResPreProcParam_Edit. The frame keeps the chosen library file (private) until Clear or
// the remove button. OK builds Value from the controls and calls OnOK; an owner may assign
// Value directly (not shown). GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zelrack {

struct TResProcParam {
    bool bActive = false;
    QString sDllFn; // library file of the chosen data processor
    QString sParams;
};

class TValResProc_Frame : public QWidget {
public:
    explicit TValResProc_Frame(QWidget *parent = nullptr);

    void Clear();
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();
    void ResPreProc_SBClick();
    void DelPreProc_SBClick();
    // Takes the processor with that name and library file as the chosen one (the chooser's OK).
    void ChooseProcessor(const QString &Name, const QString &DllFn);

    QCheckBox *Active_CB = nullptr;
    QLineEdit *ResPreProc_Edit = nullptr, *ResPreProcParam_Edit = nullptr;
    QToolButton *ResPreProc_SB = nullptr, *DelPreProc_SB = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    TResProcParam Value;
    TValFrameNotify OnOK, OnCancel;

private:
    QString m_dllFn;
};

} // namespace zelrack
