// The HTTP settings frame: web root and default page, the HTTPS certificate files and the
// private-key pass phrase, basic authentication, and uploads by HTTP POST, for one
// THttpServerConfig. The owner hands a record in with SetConfig, lets the user edit, calls
// GetConfig and copies Config back. Paths change in Config as soon as a browse dialog is
// confirmed, all other fields only at GetConfig. The two secrets are typed into masked edits.
#pragma once

#include "core/datadefs_http.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;

class THttpSet_Frame : public QWidget {
    Q_OBJECT
public:
    explicit THttpSet_Frame(QWidget *parent = nullptr);

    void SetConfig(const THttpServerConfig &config);
    void ShowConfig();
    void GetConfig();
    void ClearControls();
    void UpdateHttpsControls();

    // Called with the frame on every change of the HTTPS box.
    std::function<void(QObject *Sender)> OnHttpsChange;
    THttpServerConfig Config;
    qint32 FrameHeight = 0;

    QGroupBox *Options_GB = nullptr;
    QLabel *HttpRoot_Label = nullptr;
    QToolButton *HttpRootDir_TB = nullptr;
    QLineEdit *DefUri_Edit = nullptr;
    QGroupBox *Https_GB = nullptr;
    QCheckBox *Https_CB = nullptr;
    QLabel *CertCA_Label = nullptr;
    QToolButton *CertCa_TB = nullptr;
    QLabel *Certificate_Label = nullptr;
    QToolButton *Certificate_TB = nullptr;
    QLabel *PrivateKey_Label = nullptr;
    QToolButton *PrivateKey_TB = nullptr;
    QLineEdit *KeyPw_Edit = nullptr;
    QGroupBox *Auth_GB = nullptr;
    QLineEdit *HttpUser_Edit = nullptr;
    QLineEdit *HttpPw_Edit = nullptr;
    QCheckBox *HttpAuth_CB = nullptr;
    QGroupBox *Upload_GB = nullptr;
    QCheckBox *UploadAct_CB = nullptr;
    QLabel *UploadDir_Label = nullptr;
    QToolButton *UploadDir_TB = nullptr;
    QSpinBox *MaxFiles_SE = nullptr;
    QSpinBox *MaxSize_SE = nullptr;
    QRadioButton *UploadFull_CB = nullptr;
    QRadioButton *UploadContent_CB = nullptr;

    // Path labels are 368 pixels wide; paths are shortened to 360.
    static constexpr int PathLabelWidth = 368;
    static constexpr int PathTextWidth = 360;

    void Https_CBChange();
    void HttpRootDir_TBClick();
    void UploadDir_TBClick();
    void CertCa_TBClick();
    void Certificate_TBClick();
    void PrivateKey_TBClick();
    void UploadFull_CBClick();
    void UploadContent_CBClick();

private:
    void showPath(QLabel *label, const QString &path);
    void chooseFile(QString *field, QLabel *label);
    void chooseDir(QString *field, QLabel *label);
};
