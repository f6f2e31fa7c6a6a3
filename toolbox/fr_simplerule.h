// TSimpleRule_Frame: the editor of an entry's data evaluation (the IP ping's answer data):
// "Active", the time the ping waits for the data (100..9000 ms) and the evaluation rule, an
// entry of the toolbox's rule list named by its idx (-1 none). The owner reads Active,
// TimeoutMs and RuleIdx when its dialog is confirmed.
//
// A rule index the list does not hold shows "none" and switches the evaluation off; removing
// the rule does the same. The time and the rule buttons are enabled only while "Active" is set.
// "add Rule" opens the settings dialog reduced to its rules page as a rule picker (RulePicker,
// the main window's dialog lent by the start; none: nothing opens) and takes the rule focused
// at OK (the dialog's OK applies its settings as always). GUI thread only.
#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>

class QCheckBox;
class QLabel;
class QSpinBox;
class QToolButton;

namespace zeltoolbox {

class TSettings_Form;

class TSimpleRule_Frame : public QFrame {
    Q_OBJECT
public:
    explicit TSimpleRule_Frame(QWidget *parent = nullptr);

    void Init();
    void SetValue(bool Active, qint32 TimeoutMs, qint32 RuleIdx);

    void DataEval_CBChange();
    void DelResp_TBClick();
    void AddResp_TBClick();

    bool Active = false;
    qint32 TimeoutMs = 1000;
    qint32 RuleIdx = -1;
    std::function<void(QObject *)> OnChange;
    QPointer<TSettings_Form> RulePicker;

    QCheckBox *DataEval_CB = nullptr;
    QSpinBox *TimeoutEval_SpinEdit = nullptr;
    QLabel *Rule_Panel = nullptr;
    QToolButton *AddResp_TB = nullptr, *DelResp_TB = nullptr;

private:
    void showRule();
    void updateControls();
    int m_loading = 0;
};

} // namespace zeltoolbox
