// zelrack::TValResProc_Frame: the rack's value frame of a result data processor
// (TResProcParam; see engine/ui/fr_valbuttons.h for what every value frame does). Active_CB
// "Active"; ResPreProc_Edit (read-only) shows the chosen processor's name or "none";
// ResPreProc_SB chooses a processor in the data-processor window; DelPreProc_SB forgets it;
// "Parameter" over ResPreProcParam_Edit (the controls and their work are the processor frames'
// shared ones, rack/fr_valprocbase.h). OK builds Value from the controls and calls OnOK; an
// owner may assign Value directly (not shown). GUI thread only.
#pragma once

#include "rack/fr_valprocbase.h"

namespace zelrack {

struct TResProcParam {
    bool bActive = false;
    QString sDllFn; // library file of the chosen data processor
    QString sParams;
};

class TValResProc_Frame : public TValProcBase_Frame {
public:
    explicit TValResProc_Frame(QWidget *parent = nullptr);

    void Clear() { clearProcessor(); }
    void ResPreProc_SBClick() { chooseClick(); }
    void DelPreProc_SBClick() { removeClick(); }

    QCheckBox *Active_CB = nullptr;
    QLineEdit *ResPreProc_Edit = nullptr, *ResPreProcParam_Edit = nullptr;
    QToolButton *ResPreProc_SB = nullptr, *DelPreProc_SB = nullptr;

    TResProcParam Value;

protected:
    void takeValue() override;
};

} // namespace zelrack
