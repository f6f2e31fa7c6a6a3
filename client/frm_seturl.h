// The URL dialog of the client's HTTP page: edits one entry of the URL list in place (active
// flag, method, scheme and URL, upload file, user agent, MIME type, additional header lines,
// info text). Made once per program (GetSetupUrlForm) and reused; the caller sets the entry
// with SetEntry, shows the dialog modally and reads its result (1 OK, 2 Cancel). GUI thread.
#pragma once

#include "core/gen_datadefs.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The URL with the chosen scheme: a URL that already starts with a scheme of its own has it
// replaced; a URL without one gets the scheme put in front.
QString ApplyUrlScheme(const QString &url, bool https);

class TSetupUrl_Form : public QDialog {
    Q_OBJECT
public:
    explicit TSetupUrl_Form(QWidget *parent = nullptr);

    // Loads the entry (kept; OK writes into it).
    void SetEntry(PUrlListEntry Entry);
    // Whether the TLS library is usable (HTTPS offered); set by the main window.
    static bool TlsAvailable;

    QCheckBox *Act_CB = nullptr;
    QRadioButton *Get_RB = nullptr;
    QRadioButton *Post_RB = nullptr;
    QRadioButton *Http_RB = nullptr;
    QRadioButton *Https_RB = nullptr;
    QLabel *Url_Label = nullptr;
    QPlainTextEdit *Url_Memo = nullptr;
    QGroupBox *Post_GB = nullptr;
    QLabel *DocumentDir_Label = nullptr;
    QToolButton *UploadFile_TB = nullptr;
    QLineEdit *UserAgent_Edit = nullptr;
    QLineEdit *MimeType_Edit = nullptr;
    QPlainTextEdit *Header_Memo = nullptr;
    QPlainTextEdit *Info_Memo = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void Ok_BitBtnClick();
    void UploadFile_TBClick();
    void ShowScheme();
    void EnablePostGroup();

private:
    void showUploadName();
    PUrlListEntry m_entry = nullptr;
};

TSetupUrl_Form *GetSetupUrlForm();
