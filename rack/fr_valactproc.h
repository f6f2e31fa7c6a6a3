// zelrack::TTValActProc_Frame: the rack's value frame of an action data processor
// (TActProcParam; see engine/ui/fr_valbuttons.h). The controls of the result-processor frame
// (rack/fr_valresproc.h) under their own names (Active_CB, ActPreProc_Edit, ResPreProc_SB,
// PreProcDel_TB, "Parameter" over ActPreProcParam_Edit), plus "Sequence" over Seq_SpinEdit and
// "Sequence-Time" over SeqTime_SpinEdit (0 to 60) followed by "min". Clear: Active_CB off, no
// library, "none", empty parameter, sequence 0, sequence time 10. The toolbox has a frame of the
// same name with another value (its own namespace). GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace zelrack {

struct TActProcParam {
    bool bActive = false;
    QString sDllFn;
    QString sParams;
    qint32 iSeq = 0;     // sequence count
    qint32 iSeqTime = 0; // sequence time, minutes
};

class TTValActProc_Frame : public QWidget {
public:
    explicit TTValActProc_Frame(QWidget *parent = nullptr);

    void Clear();
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();
    void ResPreProc_SBClick();
    void PreProcDel_TBClick();
    void ChooseProcessor(const QString &Name, const QString &DllFn);

    QCheckBox *Active_CB = nullptr;
    QLineEdit *ActPreProc_Edit = nullptr, *ActPreProcParam_Edit = nullptr;
    QToolButton *ResPreProc_SB = nullptr, *PreProcDel_TB = nullptr;
    QSpinBox *Seq_SpinEdit = nullptr, *SeqTime_SpinEdit = nullptr;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    TActProcParam Value;
    TValFrameNotify OnOK, OnCancel;

private:
    QString m_dllFn;
};

} // namespace zelrack
