// The rule dialog ("Rule Definition"): name, description, active flag and type of one
// TRuleListEntry of an automatic-response entry, with the editor of its type below them: the
// integer frame, the string frame or the processor bar of a processor rule (in choose-only
// mode). SetRule shows a rule; OK writes the fields back into it (the processor choice and its
// parameters change the rule at once, whatever the result). The rule is not owned.
//
// Each program creates the form once (Rule_Form, GetRuleForm); the entry dialog
// (engine/ui/frm_respmsg.h) shows it modally. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TPreProcessor_Frame;
class TRuleInt_Frame;
class TRuleStr_Frame;

class TRule_Form : public QDialog {
    Q_OBJECT
public:
    explicit TRule_Form(QWidget *parent = nullptr);
    ~TRule_Form() override;

    QGroupBox *Rule_GB = nullptr;
    QCheckBox *Act_CB = nullptr;
    QLineEdit *Name_Edit = nullptr;
    QRadioButton *Int_RB = nullptr;
    QRadioButton *Str_RB = nullptr;
    QRadioButton *Proc_RB = nullptr;
    QWidget *Rule_Panel = nullptr;
    QGroupBox *DataProc_GB = nullptr;
    QCheckBox *CheckOut_CB = nullptr;
    QLineEdit *Output_Edit = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPlainTextEdit *Info_Memo = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    TRuleInt_Frame *IntFrame() const { return m_int; }
    TRuleStr_Frame *StrFrame() const { return m_str; }
    TPreProcessor_Frame *ProcFrame() const { return m_proc; }
    PRuleListEntry Rule() const { return m_rule; }

    // Shows Rule (kept, not owned); with EditMode the type cannot change.
    void SetRule(PRuleListEntry Rule, bool EditMode);
    // 0 integer, 1 string, 2 processor.
    void ShowType(qint32 Type);
    void CheckOut_CBChange();
    void Ok_BitBtnClick();

protected:
    // The rule is forgotten when the dialog closes (the caller may free it).
    void done(int r) override;

private:
    void procChosen();
    void procParamsChanged();
    void showProcChoice();

    PRuleListEntry m_rule = nullptr;
    TRuleInt_Frame *m_int = nullptr;
    TRuleStr_Frame *m_str = nullptr;
    TPreProcessor_Frame *m_proc = nullptr;
};

extern TRule_Form *Rule_Form;
// The program's rule dialog, made at its first use (owned by the application).
TRule_Form *GetRuleForm();
