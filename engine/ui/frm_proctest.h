// The test window of one processor of the list ("Test Processor"): loads the entry's library,
// reports which of the seven entry points it exports, calls them one by one and logs the
// results in Log_Memo. The caller sets TestEntry (not owned) and shows the window modally;
// closing always frees the library and keeps the message, parameters and input mode in the
// "ProcTest" fields of the settings value it was made on (engine/clserv_settings.h: the value
// of the processor list that opens it). The window keeps its own looked-up entry points while
// its library is loaded. Nothing thrown inside a library leaves a button handler. Created once
// per program and value (ProcTest_Form, GetProcTestForm). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/cl_dataproc.h"
#include "engine/clserv_settings.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QToolButton;
class QWidget;

class TProcTest_Form : public QDialog {
    Q_OBJECT
public:
    TProcTest_Form(QWidget *parent, TClSvrSettings &Values);
    ~TProcTest_Form() override;

    QGroupBox *Proc_GB = nullptr;
    QLabel *Lib_Label = nullptr;
    QToolButton *Load_TB = nullptr;
    QToolButton *Free_TB = nullptr;
    QToolButton *CheckExp_TB = nullptr;
    QToolButton *OpenDialog_TB = nullptr;
    QToolButton *GetDescr_TB = nullptr;
    QToolButton *GetId_TB = nullptr;
    QToolButton *DialogHandle_TB = nullptr;
    QToolButton *InitDialog_TB = nullptr;
    QGroupBox *Input_GB = nullptr;
    QWidget *Input_Panel = nullptr;
    QRadioButton *Msg_RB = nullptr;
    QRadioButton *File_RB = nullptr;
    QLabel *File_Label = nullptr;
    QToolButton *OpenFile_TB = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Msg_Panel = nullptr;
    QPlainTextEdit *Msg_Memo = nullptr;
    QToolButton *Clear_TB1 = nullptr;
    QWidget *Param_Panel = nullptr;
    QTabWidget *Param_PageControl = nullptr;
    QPlainTextEdit *Param_Memo = nullptr;
    QToolButton *Clear_TB2 = nullptr;
    QPlainTextEdit *InitParam_Memo = nullptr;
    QPlainTextEdit *Log_Memo = nullptr;
    QToolButton *Clear_TB3 = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QToolButton *Start_TB = nullptr;
    QWidget *Top_Panel = nullptr;
    QToolButton *Exit_TB = nullptr;

    TClSvrSettings &Settings;
    PPreProcessor TestEntry = nullptr;
    TLibHandle TestLib;

    void Load_TBClick();
    void Free_TBClick();
    void FreeTestLib();
    void CheckExports();
    void UpdateButtons();
    void ArrangeInput();
    void GetId_TBClick();
    void GetDescr_TBClick();
    void DialogHandle_TBClick();
    void InitDialog_TBClick();
    void OpenDialog_TBClick();
    void Start_TBClick();
    void OpenFile_TBClick();
    void Log(const QString &Line);

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void formClose();

    TStartDataProcessorMsg m_startMsg = nullptr;
    void *m_startFile = nullptr;
    TGetDataProcessorID m_getId = nullptr;
    TGetDataProcessorDescription m_getDescr = nullptr;
    TSetupDataProcessorDialog m_setupDialog = nullptr;
    TGetDataProcessorDialogHandle m_dialogHandle = nullptr;
    TInitDataProcessorDialog m_initDialog = nullptr;
};

extern TProcTest_Form *ProcTest_Form;
// The window on S: made at the first call, and made again when it was made on another value.
TProcTest_Form *GetProcTestForm(TClSvrSettings &S);
