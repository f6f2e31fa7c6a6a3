// The dialog that edits one entry of the processor list ("Add Data-Processor" /
// "Edit Data-Processor"): name, library file, additional information and the two parameter
// texts. Choosing a library fills the information with the library's own description. OK
// needs an existing library file; it gives an empty name the default "Data-Processor-<n>" and
// a name another entry has the next free "_<k>" ending. The dialog changes no entry itself:
// the list editor (TPreProcSet_Frame) takes the fields after OK. Created once per program
// (PreProc_Form, GetPreProcForm). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

class TPreProc_Form : public QDialog {
    Q_OBJECT
public:
    explicit TPreProc_Form(QWidget *parent = nullptr);

    QLineEdit *Name_Edit = nullptr;
    QWidget *Dll_Panel = nullptr;
    QLabel *File_Label = nullptr;
    QToolButton *DllFn_TB = nullptr;
    QPlainTextEdit *AddInfo_Memo = nullptr;
    QTabWidget *Param_PageControl = nullptr;
    QPlainTextEdit *Param_Memo = nullptr;
    QPlainTextEdit *InitParam_Memo = nullptr;
    QPushButton *OK_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    PPreProcessor Entry = nullptr;
    QString LibFile;
    bool AddMode = false;
    bool LibChanged = false;

    // The set-up of the list editor's Add and Edit buttons.
    void PrepareAdd();
    void PrepareEdit(PPreProcessor E);

    void DllFn_TBClick();
    void OK_BitBtnClick();

protected:
    void showEvent(QShowEvent *e) override;
};

extern TPreProc_Form *PreProc_Form;
TPreProc_Form *GetPreProcForm();
