// The editor's settings window ("Settings"): the automatic update check (AutoUpdate_CB) and a
// manual check (CheckUpdat_TB) through the program's update launcher (AppDownloader). Ok takes
// the check box into the AutoUpdate flag, which the main window writes when it closes. Both
// update controls are disabled when the updater program is missing. Created once at program
// start, owned by the main window (its Settings_Form). GUI thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QToolButton;

namespace msglib {

class TSettings_Form : public QDialog {
    Q_OBJECT
public:
    explicit TSettings_Form(QWidget *parent = nullptr);

    QGroupBox *Update_GB = nullptr;
    QCheckBox *AutoUpdate_CB = nullptr;
    QToolButton *CheckUpdat_TB = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void Ok_BitBtnClick();
    void CheckUpdat_TBClick();

protected:
    void showEvent(QShowEvent *e) override;
};

} // namespace msglib
