// The setup dialog of one log filter ("Log-Filter Setup"): the filter text and the boxes
// "Active", "case sensitive" and "NOT". OK with an empty text keeps the dialog open.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

// One log filter; a line matches an active filter when the filter text is found in it (or,
// with bNot, when it is not found).
struct TLogFilter {
    QString sFilter;
    bool bActive = true;
    bool bCase = false;
    bool bNot = false;
};
using PLogFilter = TLogFilter *;

class TLogFilterSet_Form : public QDialog {
    Q_OBJECT
public:
    explicit TLogFilterSet_Form(QWidget *parent = nullptr);

    // Prefixes the caption with "[", n and "] ".
    void SetInstanceNo(qint32 n);

    qint32 InstanceNo = 0;
    PLogFilter Filter = nullptr; // the filter being edited, not owned

    QLineEdit *Filter_Edit = nullptr;
    QCheckBox *Act_CB = nullptr;
    QCheckBox *Case_CB = nullptr;
    QCheckBox *Not_CB = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void Ok_BitBtnClick();

protected:
    void showEvent(QShowEvent *e) override;
};
