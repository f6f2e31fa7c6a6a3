// zelrack::TTValActProc_Frame: the rack's value frame of an action data processor
// (TActProcParam; see engine/ui/fr_valbuttons.h). The processor frames' shared controls
// (rack/fr_valprocbase.h) under this frame's names (Active_CB, ActPreProc_Edit, ResPreProc_SB,
// PreProcDel_TB, "Parameter" over ActPreProcParam_Edit), plus "Sequence" over Seq_SpinEdit and
// "Sequence-Time" over SeqTime_SpinEdit (0 to 60) followed by "min". Clear: Active_CB off, no
// library, "none", empty parameter, sequence 0, sequence time 10. The toolbox has a frame of the
// same name with another value (its own namespace). GUI thread only.
#pragma once

#include "rack/fr_valprocbase.h"

class QSpinBox;

namespace zelrack {

struct TActProcParam {
    bool bActive = false;
    QString sDllFn;
    QString sParams;
    qint32 iSeq = 0;     // sequence count
    qint32 iSeqTime = 0; // sequence time, minutes
};

class TTValActProc_Frame : public TValProcBase_Frame {
public:
    explicit TTValActProc_Frame(QWidget *parent = nullptr);

    void Clear();
    void ResPreProc_SBClick() { chooseClick(); }
    void PreProcDel_TBClick() { removeClick(); }

    QCheckBox *Active_CB = nullptr;
    QLineEdit *ActPreProc_Edit = nullptr, *ActPreProcParam_Edit = nullptr;
    QToolButton *ResPreProc_SB = nullptr, *PreProcDel_TB = nullptr;
    QSpinBox *Seq_SpinEdit = nullptr, *SeqTime_SpinEdit = nullptr;

    TActProcParam Value;

protected:
    void takeValue() override;
};

} // namespace zelrack
