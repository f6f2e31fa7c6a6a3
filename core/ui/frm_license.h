// The licence-text window: a read-only viewer of "License/license-readme.txt" in the
// directory of the executable; "error - not found" when the file is missing.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// The installation's licence folder: the executable's directory + "License/" (or the
// override, tests), with a final "/".
QString LicenseDir();
void SetLicenseDirOverride(const QString &dir);
// The lines of a licence file, or "error - not found" when it cannot be read.
QString ReadLicenseText(const QString &fileName, bool *found = nullptr);

class TLicense_Form : public QDialog {
    Q_OBJECT
public:
    explicit TLicense_Form(QWidget *parent = nullptr);

    QWidget *Bottom_Panel = nullptr;
    QPushButton *OK_BitBtn = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
};

// The program's licence window.
extern TLicense_Form *License_Form;
