/*
 * Edits one THttpServerConfig held by value in Config. ShowConfig copies the record into the
 * widgets and GetConfig copies the editable fields back, but paths go the other way round: a
 * confirmed dialog writes the full path to Config first and the label shows a shortened form. The
 * HTTPS box and the two upload radio buttons also write to Config at once, through their handlers.
 * UpdateHttpsControls derives the enabled state of the certificate controls from the HTTPS box, so
 * it runs after every step that may have changed the box.
 */
#include "core/ui/fr_httpset.h"

#include "controls/colorutil.h"
#include "core/ui/frm_shared.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The fixed width keeps the grid from shifting with the length of the path shown; the frame makes
// an empty label visible as a field.
QLabel *pathLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFixedWidth(THttpSet_Frame::PathLabelWidth);
    l->setFrameShape(QFrame::StyledPanel);
    return l;
}

QToolButton *browse(QWidget *parent, const char *name)
{
    return NewToolButton(parent, name, QStringLiteral("..."));
}

QGroupBox *group(QWidget *parent, const char *name, const QString &title)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(QLatin1String(name));
    return g;
}

} // namespace

// Builds the groups from top to bottom, and connects the signals last, so no handler can run
// before all the widgets it uses exist.
THttpSet_Frame::THttpSet_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HttpSet_Frame"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);

    Options_GB = group(this, "Options_GB", QStringLiteral("Options"));
    auto *og = new QGridLayout(Options_GB);
    HttpRoot_Label = pathLabel(Options_GB, "HttpRoot_Label");
    HttpRootDir_TB = browse(Options_GB, "HttpRootDir_TB");
    DefUri_Edit = new QLineEdit(Options_GB);
    DefUri_Edit->setObjectName(QStringLiteral("DefUri_Edit"));
    og->addWidget(new QLabel(QStringLiteral("Root-Directory"), Options_GB), 0, 0);
    og->addWidget(HttpRoot_Label, 0, 1);
    og->addWidget(HttpRootDir_TB, 0, 2);
    og->addWidget(new QLabel(QStringLiteral("Default-URI"), Options_GB), 1, 0);
    og->addWidget(DefUri_Edit, 1, 1);
    main->addWidget(Options_GB);

    Https_GB = group(this, "Https_GB", QStringLiteral("HTTPS Options"));
    auto *hg = new QGridLayout(Https_GB);
    Https_CB = new QCheckBox(QStringLiteral("Active"), Https_GB);
    Https_CB->setObjectName(QStringLiteral("Https_CB"));
    CertCA_Label = pathLabel(Https_GB, "CertCA_Label");
    CertCa_TB = browse(Https_GB, "CertCa_TB");
    Certificate_Label = pathLabel(Https_GB, "Certificate_Label");
    Certificate_TB = browse(Https_GB, "Certificate_TB");
    PrivateKey_Label = pathLabel(Https_GB, "PrivateKey_Label");
    PrivateKey_TB = browse(Https_GB, "PrivateKey_TB");
    KeyPw_Edit = new QLineEdit(Https_GB);
    KeyPw_Edit->setObjectName(QStringLiteral("KeyPw_Edit"));
    // Masking affects the display alone: text() still returns the typed characters, which
    // GetConfig relies on.
    KeyPw_Edit->setEchoMode(QLineEdit::Password);
    hg->addWidget(Https_CB, 0, 1);
    hg->addWidget(new QLabel(QStringLiteral("CertCA-File"), Https_GB), 1, 0);
    hg->addWidget(CertCA_Label, 1, 1);
    hg->addWidget(CertCa_TB, 1, 2);
    hg->addWidget(new QLabel(QStringLiteral("Certificate-File"), Https_GB), 2, 0);
    hg->addWidget(Certificate_Label, 2, 1);
    hg->addWidget(Certificate_TB, 2, 2);
    hg->addWidget(new QLabel(QStringLiteral("PrivateKey-File"), Https_GB), 3, 0);
    hg->addWidget(PrivateKey_Label, 3, 1);
    hg->addWidget(PrivateKey_TB, 3, 2);
    hg->addWidget(new QLabel(QStringLiteral("Key-Password"), Https_GB), 4, 0);
    hg->addWidget(KeyPw_Edit, 4, 1);
    main->addWidget(Https_GB);

    Auth_GB = group(this, "Auth_GB", QStringLiteral("Authentication"));
    auto *ag = new QGridLayout(Auth_GB);
    HttpUser_Edit = new QLineEdit(Auth_GB);
    HttpUser_Edit->setObjectName(QStringLiteral("HttpUser_Edit"));
    HttpPw_Edit = new QLineEdit(Auth_GB);
    HttpPw_Edit->setObjectName(QStringLiteral("HttpPw_Edit"));
    HttpPw_Edit->setEchoMode(QLineEdit::Password);
    HttpAuth_CB = new QCheckBox(QStringLiteral("Active"), Auth_GB);
    HttpAuth_CB->setObjectName(QStringLiteral("HttpAuth_CB"));
    ag->addWidget(new QLabel(QStringLiteral("User"), Auth_GB), 0, 0);
    ag->addWidget(HttpUser_Edit, 0, 1);
    ag->addWidget(new QLabel(QStringLiteral("Password"), Auth_GB), 1, 0);
    ag->addWidget(HttpPw_Edit, 1, 1);
    ag->addWidget(HttpAuth_CB, 2, 1);
    main->addWidget(Auth_GB);

    Upload_GB = group(this, "Upload_GB", QStringLiteral("Upload (HTTP Post)"));
    auto *ug = new QGridLayout(Upload_GB);
    UploadAct_CB = new QCheckBox(QStringLiteral("Active"), Upload_GB);
    UploadAct_CB->setObjectName(QStringLiteral("UploadAct_CB"));
    UploadDir_Label = pathLabel(Upload_GB, "UploadDir_Label");
    UploadDir_TB = browse(Upload_GB, "UploadDir_TB");
    MaxFiles_SE = new QSpinBox(Upload_GB);
    MaxFiles_SE->setObjectName(QStringLiteral("MaxFiles_SE"));
    // A spin box forces values into its range, so a record with 0 files shows 1, and the next
    // GetConfig writes that 1 to Config. The size limit below behaves alike.
    MaxFiles_SE->setRange(1, 10000);
    MaxSize_SE = new QSpinBox(Upload_GB);
    MaxSize_SE->setObjectName(QStringLiteral("MaxSize_SE"));
    MaxSize_SE->setRange(1, 1000);
    // Radio buttons with the same parent exclude each other, so this pair needs no button group as
    // long as both stay children of Upload_GB.
    UploadFull_CB = new QRadioButton(QStringLiteral("All Data"), Upload_GB);
    UploadFull_CB->setObjectName(QStringLiteral("UploadFull_CB"));
    UploadContent_CB = new QRadioButton(QStringLiteral("Content"), Upload_GB);
    UploadContent_CB->setObjectName(QStringLiteral("UploadContent_CB"));
    ug->addWidget(UploadAct_CB, 0, 1);
    ug->addWidget(new QLabel(QStringLiteral("Directory"), Upload_GB), 1, 0);
    ug->addWidget(UploadDir_Label, 1, 1, 1, 3);
    ug->addWidget(UploadDir_TB, 1, 4);
    ug->addWidget(new QLabel(QStringLiteral("max. Files"), Upload_GB), 2, 0);
    ug->addWidget(MaxFiles_SE, 2, 1);
    ug->addWidget(new QLabel(QStringLiteral("max. Dir-Size [MB]"), Upload_GB), 2, 2);
    ug->addWidget(MaxSize_SE, 2, 3);
    ug->addWidget(UploadFull_CB, 3, 1);
    ug->addWidget(UploadContent_CB, 3, 2);
    main->addWidget(Upload_GB);
    // The stretch takes up spare height, so the groups stay together at the top.
    main->addStretch(1);

    // The toggled signal also fires when code changes the box, so ShowConfig and ClearControls can
    // reach this handler too.
    connect(Https_CB, &QCheckBox::toggled, this, [this] { Https_CBChange(); });
    connect(HttpRootDir_TB, &QToolButton::clicked, this, [this] { HttpRootDir_TBClick(); });
    connect(UploadDir_TB, &QToolButton::clicked, this, [this] { UploadDir_TBClick(); });
    connect(CertCa_TB, &QToolButton::clicked, this, [this] { CertCa_TBClick(); });
    connect(Certificate_TB, &QToolButton::clicked, this, [this] { Certificate_TBClick(); });
    connect(PrivateKey_TB, &QToolButton::clicked, this, [this] { PrivateKey_TBClick(); });
    // The clicked signal comes from the user and not from setChecked, so loading a record does not
    // run these two handlers.
    connect(UploadFull_CB, &QRadioButton::clicked, this, [this] { UploadFull_CBClick(); });
    connect(UploadContent_CB, &QRadioButton::clicked, this, [this] { UploadContent_CBClick(); });
    // The box starts unchecked and has sent no signal yet, so the certificate controls must be
    // disabled explicitly.
    UpdateHttpsControls();
}

// The text width is smaller than the label's fixed width, which leaves room for the frame around
// it.
void THttpSet_Frame::showPath(QLabel *label, const QString &path)
{
    ShowShortPath(label, path, PathTextWidth);
}

void THttpSet_Frame::SetConfig(const THttpServerConfig &config)
{
    // The frame works on its own copy; the caller's record stays as it was until the caller copies
    // Config back.
    Config = config;
    ShowConfig();
}

void THttpSet_Frame::ShowConfig()
{
    showPath(HttpRoot_Label, Config.sRootDir);
    showPath(PrivateKey_Label, Config.sPrivKey);
    showPath(CertCA_Label, Config.sCAFile);
    showPath(Certificate_Label, Config.sCertFile);
    showPath(UploadDir_Label, Config.sUploadDir);
    HttpUser_Edit->setText(Config.sUser);
    HttpPw_Edit->setText(Config.sPw);
    DefUri_Edit->setText(Config.sDefUri);
    KeyPw_Edit->setText(Config.sKeyPw);
    HttpAuth_CB->setChecked(Config.bAuth);
    // If this changes the box, Https_CBChange runs at once and calls OnHttpsChange. The upload
    // controls below still show their earlier values then, so a handler must not call GetConfig,
    // which would read those into Config.
    Https_CB->setChecked(Config.bHttps);
    UploadAct_CB->setChecked(Config.bUploadAct);
    MaxSize_SE->setValue(Config.iUploadSize);
    MaxFiles_SE->setValue(Config.iUploadFiles);
    // The wanted button is switched on in either case, because an exclusive button that is on
    // cannot be switched off by setChecked(false); turning on its partner does that.
    if (Config.bUploadFull)
        UploadFull_CB->setChecked(true);
    else
        UploadContent_CB->setChecked(true);
    // Needed even though the toggle handler does the same: when the box already had the right
    // state, no signal is sent.
    UpdateHttpsControls();
}

// The five paths are left out on purpose: their labels may hold shortened text, while Config
// already has the full paths.
void THttpSet_Frame::GetConfig()
{
    Config.sUser = HttpUser_Edit->text();
    Config.sPw = HttpPw_Edit->text();
    Config.bAuth = HttpAuth_CB->isChecked();
    Config.bHttps = Https_CB->isChecked();
    Config.sDefUri = DefUri_Edit->text();
    Config.sKeyPw = KeyPw_Edit->text();
    Config.bUploadAct = UploadAct_CB->isChecked();
    Config.iUploadSize = MaxSize_SE->value();
    Config.iUploadFiles = MaxFiles_SE->value();
    Config.bUploadFull = UploadFull_CB->isChecked();
}

// Resets the widgets and leaves Config alone, except that unchecking an active HTTPS box clears
// Config.bHttps through its handler. A later GetConfig would take over the emptied fields, but the
// paths in Config would remain.
void THttpSet_Frame::ClearControls()
{
    for (QLabel *l : {HttpRoot_Label, PrivateKey_Label, CertCA_Label, Certificate_Label, UploadDir_Label}) {
        l->clear();
        // The tool tip is cleared as well, or the old path would still appear when the mouse rests
        // on the empty label.
        l->setToolTip(QString());
    }
    HttpUser_Edit->clear();
    HttpPw_Edit->clear();
    DefUri_Edit->clear();
    KeyPw_Edit->clear();
    HttpAuth_CB->setChecked(false);
    Https_CB->setChecked(false);
    UploadAct_CB->setChecked(false);
    // These are the starting limits for an empty form: 10 MB and 1000 files, both inside the
    // ranges set in the constructor.
    MaxSize_SE->setValue(10);
    MaxFiles_SE->setValue(1000);
    UploadContent_CB->setChecked(true);
    UpdateHttpsControls();
    // The three groups' heights, but never less than the frame needs to show all its groups
    // (the authentication group and the gaps between them count too).
    FrameHeight = Options_GB->sizeHint().height() + Https_GB->sizeHint().height() + Upload_GB->sizeHint().height();
    // With group heights of 90, 180 and 130 the sum is 400; if the layout's hint is 520,
    // FrameHeight becomes 520.
    FrameHeight = std::max({FrameHeight, minimumSizeHint().height(), sizeHint().height()});
    // FrameHeight remains available to the owner after the frame has been resized.
    resize(width(), FrameHeight);
}

// Reads the box itself and not Config.bHttps, so it is right even before GetConfig. The path
// labels are not touched and stay readable while HTTPS is off.
void THttpSet_Frame::UpdateHttpsControls()
{
    const bool on = Https_CB->isChecked();
    CertCa_TB->setEnabled(on);
    Certificate_TB->setEnabled(on);
    PrivateKey_TB->setEnabled(on);
    SetEditEnabledLook(KeyPw_Edit, on);
}

void THttpSet_Frame::Https_CBChange()
{
    // Config is updated before the callback, so the owner already finds the new value there.
    Config.bHttps = Https_CB->isChecked();
    if (OnHttpsChange)
        OnHttpsChange(this);
    // Running this after the callback picks up the final state of the box, in case the owner's
    // handler changed it.
    UpdateHttpsControls();
}

// The field pointer serves as both the dialog's starting value and the target. Cancelling returns
// before either the field or the label is changed, so the two stay in step.
void THttpSet_Frame::chooseDir(QString *field, QLabel *label)
{
    QString dir;
    if (!SelectDirectoryDlg(this, QString(), *field, &dir))
        return;
    *field = dir;
    showPath(label, dir);
}

// Follows the same pattern as chooseDir for a single file; the chosen file is not opened or
// checked here.
void THttpSet_Frame::chooseFile(QString *field, QLabel *label)
{
    QString file;
    if (!SelectFileDlg(this, QString(), *field, &file))
        return;
    *field = file;
    showPath(label, file);
}

void THttpSet_Frame::HttpRootDir_TBClick()
{
    chooseDir(&Config.sRootDir, HttpRoot_Label);
}

void THttpSet_Frame::UploadDir_TBClick()
{
    chooseDir(&Config.sUploadDir, UploadDir_Label);
}

void THttpSet_Frame::CertCa_TBClick()
{
    chooseFile(&Config.sCAFile, CertCA_Label);
}

void THttpSet_Frame::Certificate_TBClick()
{
    chooseFile(&Config.sCertFile, Certificate_Label);
}

void THttpSet_Frame::PrivateKey_TBClick()
{
    chooseFile(&Config.sPrivKey, PrivateKey_Label);
}

void THttpSet_Frame::UploadFull_CBClick()
{
    // Clicking this button turns it on, so the handler stores true; both handlers keep the single
    // flag current without waiting for GetConfig.
    Config.bUploadFull = UploadFull_CB->isChecked();
}

void THttpSet_Frame::UploadContent_CBClick()
{
    // The flag has the opposite sense here: with Content on, bUploadFull becomes false.
    Config.bUploadFull = !UploadContent_CB->isChecked();
}
