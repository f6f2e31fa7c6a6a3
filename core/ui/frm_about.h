// The about box: the program's name, icon and version, the maker's notice with two contact
// links, and the licence notes of the installation ("License/MPL-readme.txt" beside the
// executable). "Show License" opens the licence-text window.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAbout_Form : public QDialog {
    Q_OBJECT
public:
    explicit TAbout_Form(QWidget *parent = nullptr);

    QLabel *CopyRight_Label = nullptr;
    QPushButton *License_Btn = nullptr;
    QPlainTextEdit *Mpl_Memo = nullptr;
    QLabel *MailLabel = nullptr;
    QLabel *URLLabel = nullptr;
    QLabel *LogoImage = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *VersionLabel = nullptr;
    QPushButton *BitBtn1 = nullptr;

    // The maker's notice, contact address and web address.
    static const QString CopyrightText;
    static const QString MailAddress;
    static const QString WebAddress;

    void License_BtnClick();
    void MailLabelClick();
    void URLLabelClick();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
};

// The program's about box.
extern TAbout_Form *About_Form;
