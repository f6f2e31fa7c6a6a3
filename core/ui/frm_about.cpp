/*
 * Shows a fixed-size dialog with the program's name, version, notices and licence notes. The
 * constructor builds the widgets with the labels still empty; showEvent fills them each time the
 * dialog appears, so a changed icon, profile or notes file is picked up by the next showing. The
 * two contact labels are plain QLabels that eventFilter turns into links: it recolours them under
 * the mouse and passes a click on to MailLabelClick or URLLabelClick, which open the label's text.
 */
#include "core/ui/frm_about.h"

#include "controls/colorutil.h"
#include "core/datadefs.h"
#include "core/ui/frm_license.h"
#include "core/progprofile.h"
#include "core/regsettings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

TAbout_Form *About_Form = nullptr;

const QString TAbout_Form::CopyrightText = QStringLiteral("Copyright (c) 2026 Zelmora developers");
const QString TAbout_Form::MailAddress = QStringLiteral("zelmora@example.org");
const QString TAbout_Form::WebAddress = QStringLiteral("https://zelmora.example.org");

namespace {

// A widget's palette cannot be changed in place, so a copy is changed and set back. Only the text
// colour differs afterwards.
void setTextColor(QLabel *l, TColor c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ColorToQColor(c));
    l->setPalette(p);
}

// TColor keeps blue in its high byte and red in its low one. The cream 0xF0FBFF used below is
// therefore red 255, green 251, blue 240.
constexpr TColor clBlue = 0xFF0000;

} // namespace

TAbout_Form::TAbout_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(352, 306);
    auto *main = new QVBoxLayout(this);

    // Title: the cream copy lies two pixels right and one down behind the navy one.
    auto *titleRow = new QHBoxLayout;
    LogoImage = new QLabel(this);
    LogoImage->setObjectName(QStringLiteral("LogoImage"));
    LogoImage->setFixedSize(32, 32);
    titleRow->addWidget(LogoImage);
    auto *title = new QWidget(this);
    title->setMinimumHeight(34);
    // Label1 is created first, so its sibling Label2 is painted over it. The two have no layout,
    // as a layout would not let them overlap: move places them here and showEvent sizes them.
    Label1 = new QLabel(title);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(title);
    Label2->setObjectName(QStringLiteral("Label2"));
    for (QLabel *l : {Label1, Label2}) {
        QFont f = l->font();
        f.setBold(true);
        f.setPixelSize(20);
        l->setFont(f);
    }
    setTextColor(Label1, 0xF0FBFF);
    setTextColor(Label2, clNavy);
    Label1->move(3, 1);
    Label2->move(1, 0);
    titleRow->addWidget(title, 1);
    main->addLayout(titleRow);

    VersionLabel = new QLabel(this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setAlignment(Qt::AlignRight);
    main->addWidget(VersionLabel);
    CopyRight_Label = new QLabel(this);
    CopyRight_Label->setObjectName(QStringLiteral("CopyRight_Label"));
    CopyRight_Label->setAlignment(Qt::AlignCenter);
    main->addWidget(CopyRight_Label);
    MailLabel = new QLabel(this);
    MailLabel->setObjectName(QStringLiteral("MailLabel"));
    URLLabel = new QLabel(this);
    URLLabel->setObjectName(QStringLiteral("URLLabel"));
    for (QLabel *l : {MailLabel, URLLabel}) {
        l->setAlignment(Qt::AlignCenter);
        l->setCursor(Qt::PointingHandCursor);
        setTextColor(l, clNavy);
        // QLabel has no clicked signal, so the dialog watches the labels' events. Both labels
        // exist before the first filter is installed, which eventFilter relies on.
        l->installEventFilter(this);
        main->addWidget(l);
    }
    Mpl_Memo = new QPlainTextEdit(this);
    Mpl_Memo->setObjectName(QStringLiteral("Mpl_Memo"));
    Mpl_Memo->setReadOnly(true);
    // The notes wrap at the memo's width, so no line is cut at its right edge.
    Mpl_Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Mpl_Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Mpl_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mf = Mpl_Memo->font();
    mf.setPixelSize(9);
    Mpl_Memo->setFont(mf);
    main->addWidget(Mpl_Memo, 1);
    auto *buttons = new QHBoxLayout;
    License_Btn = new QPushButton(QStringLiteral("Show License"), this);
    License_Btn->setObjectName(QStringLiteral("License_Btn"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    buttons->addWidget(License_Btn);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    main->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(License_Btn, &QPushButton::clicked, this, [this] { License_BtnClick(); });

    // FormCreate: the instance prefix.
    setWindowTitle(QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ") + windowTitle());
    if (!About_Form)
        About_Form = this;
}

void TAbout_Form::showEvent(QShowEvent *e)
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        LogoImage->setPixmap(icon.pixmap(32, 32));
    else
        LogoImage->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    const QString name = ProgramProfile().AboutName;
    Label1->setText(name);
    Label2->setText(name);
    // No layout sizes these two labels, so without adjustSize they would keep their old size and
    // cut off a longer name.
    Label1->adjustSize();
    Label2->adjustSize();
    // The error text goes in first and is replaced only when the file was read, so notes from an
    // earlier showing do not stay when the file has gone.
    Mpl_Memo->setPlainText(QStringLiteral("error - not found"));
    bool found = false;
    const QString notes = ReadLicenseText(LicenseDir() + QStringLiteral("MPL-readme.txt"), &found);
    if (found)
        Mpl_Memo->setPlainText(notes);
    CopyRight_Label->setText(CopyrightText);
    MailLabel->setText(MailAddress);
    URLLabel->setText(WebAddress);
    VersionLabel->setText(QStringLiteral("version : ") + GetFileVersion());
    QDialog::showEvent(e);
}

void TAbout_Form::License_BtnClick()
{
    if (License_Form) {
        License_Form->exec();
        return;
    }
    TLicense_Form f(this);
    f.exec();
}

// The address is taken from the label, which is empty until the first showEvent has run.
void TAbout_Form::MailLabelClick()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + MailLabel->text()));
}

void TAbout_Form::URLLabelClick()
{
    QDesktopServices::openUrl(QUrl(URLLabel->text()));
}

// For an object that is no QLabel the cast gives nullptr, which equals neither label, so its event
// goes to the base class.
bool TAbout_Form::eventFilter(QObject *o, QEvent *e)
{
    auto *l = qobject_cast<QLabel *>(o);
    if (l == MailLabel || l == URLLabel) {
        switch (e->type()) {
        case QEvent::Enter: setTextColor(l, clBlue); break;
        case QEvent::Leave: setTextColor(l, clNavy); break;
        case QEvent::MouseButtonRelease:
            if (l == MailLabel)
                MailLabelClick();
            else
                URLLabelClick();
            // Returning true ends the event here. Enter and Leave fall through to the base class,
            // so the label still receives them.
            return true;
        default: break;
        }
    }
    return QDialog::eventFilter(o, e);
}
