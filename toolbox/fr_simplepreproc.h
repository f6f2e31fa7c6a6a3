// TSimplePreProc_Frame: the editor of one action data processor (a TDataProcessor): which
// processor of the toolbox's processor list runs, its process parameters, and when it starts
// after a check (runs, pause in minutes, error threshold, status condition "Error"/"OK",
// "force start", "set status"). Used by the entry and group dialogs, the settings dialog (with
// the run-control panel hidden) and the multi-set value frame.
//
// Init(ProcList) once, SetValue before showing, GetValue on confirmation. GetValue always
// answers the run state (iRunCount, lastRun, iErrorCount) zero, so a confirmed dialog restarts
// the processor's run counting. A processor index the list does not hold shows "none" and
// reads back as no processor (idx -1, inactive, no parameters). The controls are enabled only
// while "Active" is set; the status condition only for an active processor without "force
// start" (its radio buttons keep their state while disabled).
//
// Choosing a processor opens the processor-list dialog; the list changes only while no ping
// pass runs (WaitUntilNoPassRuns on the job list handed in at construction: the main window's,
// through the dialog that holds the frame). The lists are not owned. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "toolbox/tbdatadefs.h"

#include <QFrame>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace zeltoolbox {

class TSimplePreProc_Frame : public QFrame {
    Q_OBJECT
public:
    // Jobs is the run's job list: the processor list changes only while it is empty.
    explicit TSimplePreProc_Frame(TPingJobList &Jobs, QWidget *parent = nullptr);

    void Init(QList<PPreProcessor> *List);
    void SetValue(const TDataProcessor &Value);
    TDataProcessor GetValue() const;
    void SetCaption(const QString &Text);
    void SetActive(bool Value);
    void SetPropertiesVisible(bool Visible);
    void CloseFrame() {}

    // ---- handlers ----
    void Active_CBChange();
    void AddPreProc_SBClick();
    void DelPreProc_SBClick();
    void Param_TBClick();
    void ForceProc_CBChange();

    // ---- state ----
    QList<PPreProcessor> *ProcList = nullptr;
    TPingJobList &Jobs;
    PPreProcessor CurProc = nullptr;
    bool Active = false;
    qint32 ProcIdx = -1;
    QString Params;
    qint32 Runs = 0;
    qint32 PauseMin = 0;
    qint32 ErrorThreshold = 0;
    bool ForceStart = false;
    bool StartOk = false;
    bool SetStatus = false;
    QString CaptionText = QStringLiteral("Active");
    std::function<void(QObject *)> OnChange;

    // ---- components ----
    QCheckBox *Active_CB = nullptr;
    QLineEdit *PreProc_Edit = nullptr;
    QToolButton *AddPreProc_SB = nullptr, *DelPreProc_SB = nullptr, *Param_TB = nullptr;
    QFrame *Param_Shape = nullptr;
    QWidget *Property_Panel = nullptr;
    QSpinBox *Runs_SpinEdit = nullptr, *Pause_SpinEdit = nullptr, *ErrorTs_SpinEdit = nullptr;
    QLabel *Runs_Label = nullptr, *Pause_Label = nullptr, *ErrorTs_Label = nullptr, *StartOn_Label = nullptr;
    QRadioButton *Error_RB = nullptr, *Ok_RB = nullptr;
    QCheckBox *ForceProc_CB = nullptr, *SetStat_CB = nullptr;

private:
    void showProcessor();
    void updateParamMark();
    void updateControls();
    int m_loading = 0;
};

} // namespace zeltoolbox
