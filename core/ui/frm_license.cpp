/*
 * Finds the licence folder, reads text files from it and shows one of them in a read-only dialog.
 * LicenseDir and ReadLicenseText are free functions because the about box uses them for its own
 * notes. The dialog starts with the error text and showEvent reads the file again at each showing.
 */
#include "core/ui/frm_license.h"

#include "controls/colorutil.h"
#include "core/datadefs.h"
#include "core/regsettings.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLicense_Form *License_Form = nullptr;

namespace {
QString g_licenseDirOverride;
const QString kNotFound = QStringLiteral("error - not found");
} // namespace

// Callers append a bare file name to the result, so the final slash is needed: an override of
// "/tmp/lic" becomes "/tmp/lic/". An empty override means the folder beside the executable.
QString LicenseDir()
{
    QString dir = g_licenseDirOverride.isEmpty() ? GetExeDir() + QStringLiteral("License") : g_licenseDirOverride;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void SetLicenseDirOverride(const QString &dir)
{
    g_licenseDirOverride = dir;
}

// The found flag tells a failure from a success, and the text does not: an empty file gives an
// empty string with found true. found may be nullptr.
QString ReadLicenseText(const QString &fileName, bool *found)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (found)
            *found = false;
        return kNotFound;
    }
    if (found)
        *found = true;
    return QString::fromUtf8(f.readAll());
}

TLicense_Form::TLicense_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("License_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] License"));
    resize(604, 371);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // Long lines are not wrapped, so the text keeps the line breaks of the file.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Text, ColorToQColor(clNavy));
    Memo1->setPalette(p);
    Memo1->setPlainText(kNotFound);
    main->addWidget(Memo1, 1);
    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    Bottom_Panel->setFixedHeight(41);
    auto *b = new QHBoxLayout(Bottom_Panel);
    b->setContentsMargins(0, 4, 8, 4);
    b->addStretch(1);
    OK_BitBtn = new QPushButton(QStringLiteral("OK"), Bottom_Panel);
    OK_BitBtn->setObjectName(QStringLiteral("OK_BitBtn"));
    OK_BitBtn->setDefault(true);
    b->addWidget(OK_BitBtn);
    main->addWidget(Bottom_Panel);
    connect(OK_BitBtn, &QPushButton::clicked, this, &QDialog::accept);
    if (!License_Form)
        License_Form = this;
}

void TLicense_Form::showEvent(QShowEvent *e)
{
    bool found = false;
    const QString text = ReadLicenseText(LicenseDir() + QStringLiteral("license-readme.txt"), &found);
    // When the read fails the memo keeps what it has: the error text, or the text of an earlier
    // showing.
    if (found)
        Memo1->setPlainText(text);
    QDialog::showEvent(e);
}
