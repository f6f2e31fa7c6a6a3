// The parameter dialog of one processor use ("Data-Processor Parameters"): the process
// parameters (page "Processing", passed with every message) and the init parameters (page
// "Init", tab hidden). The caller fills the memos, shows the dialog modally and reads them
// back after OK. Created once per program (ProcParams_Form, GetProcParamsForm). GUI thread only.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

class TProcParams_Form : public QDialog {
    Q_OBJECT
public:
    explicit TProcParams_Form(QWidget *parent = nullptr);

    QTabWidget *Param_PageControl = nullptr;
    QPlainTextEdit *Param_Memo = nullptr;
    QToolButton *Clear_TB = nullptr;
    QPlainTextEdit *InitParam_Memo = nullptr;
    QToolButton *Clear_TB1 = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *OK_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void SetProcessParams(const QString &Text);
    QString GetProcessParams() const;
    void SetInitParams(const QString &Text);
    QString GetInitParams() const;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
};

extern TProcParams_Form *ProcParams_Form;
TProcParams_Form *GetProcParamsForm();
