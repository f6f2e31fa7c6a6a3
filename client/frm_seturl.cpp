/*
 * Builds the URL dialog and passes one list entry through it: SetEntry copies the entry's fields
 * into the controls and Ok_BitBtnClick copies them back into the same entry. The entry is held by
 * pointer, not copied, so it must stay alive while the dialog can be used. Two small refresh
 * methods follow the radio buttons: ShowScheme updates the prefix label and EnablePostGroup the
 * POST box. The form is shared through GetSetupUrlForm, so SetEntry has to run before each
 * showing, or the previous entry is edited again.
 */
#include "client/frm_seturl.h"

#include "core/ui/frm_shared.h"
#include "engine/ui/clserv_widgets.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

// Starts true, so HTTPS is offered until the main window stores the real outcome. SetEntry reads
// it, so a change shows the next time an entry is loaded.
bool TSetupUrl_Form::TlsAvailable = true;

QString ApplyUrlScheme(const QString &url, bool https)
{
    static const QRegularExpression scheme(QStringLiteral("^\\s*https?://"), QRegularExpression::CaseInsensitiveOption);
    QString rest = url.trimmed();
    rest.remove(scheme);
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + rest;
}

TSetupUrl_Form::TSetupUrl_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetupUrl_Form"));
    setWindowTitle(QStringLiteral("Setup URL"));
    resize(500, 539);
    auto *v = new QVBoxLayout(this);

    Act_CB = Named(new QCheckBox(QStringLiteral("Active"), this), "Act_CB");
    v->addWidget(Act_CB);
    auto *row = new QHBoxLayout;
    // Radio buttons exclude each other among children of one parent. Method and protocol therefore
    // need a group box each; with a common parent, choosing HTTPS would clear GET.
    auto *method = new QGroupBox(QStringLiteral("Method"), this);
    auto *mh = new QHBoxLayout(method);
    Get_RB = Named(new QRadioButton(QStringLiteral("GET"), method), "Get_RB");
    Post_RB = Named(new QRadioButton(QStringLiteral("POST"), method), "Post_RB");
    mh->addWidget(Get_RB);
    mh->addWidget(Post_RB);
    auto *proto = new QGroupBox(QStringLiteral("Protocol"), this);
    auto *ph = new QHBoxLayout(proto);
    Http_RB = Named(new QRadioButton(QStringLiteral("HTTP"), proto), "Http_RB");
    Https_RB = Named(new QRadioButton(QStringLiteral("HTTPS"), proto), "Https_RB");
    ph->addWidget(Http_RB);
    ph->addWidget(Https_RB);
    row->addWidget(method);
    row->addWidget(proto);
    v->addLayout(row);

    auto *urlRow = new QHBoxLayout;
    Url_Label = Named(new QLabel(QStringLiteral("http://"), this), "Url_Label");
    Url_Memo = Named(new QPlainTextEdit(this), "Url_Memo");
    Url_Memo->setFixedHeight(49);
    urlRow->addWidget(Url_Label);
    urlRow->addWidget(Url_Memo, 1);
    v->addLayout(urlRow);

    Post_GB = Named(new QGroupBox(QStringLiteral("Post Settings"), this), "Post_GB");
    auto *g = new QGridLayout(Post_GB);
    g->addWidget(new QLabel(QStringLiteral("Upload-File"), Post_GB), 0, 0);
    auto *up = new QHBoxLayout;
    DocumentDir_Label = Named(new QLabel(Post_GB), "DocumentDir_Label");
    UploadFile_TB = Named(new QToolButton(Post_GB), "UploadFile_TB");
    UploadFile_TB->setText(QStringLiteral("..."));
    UploadFile_TB->setToolTip(QStringLiteral("select file"));
    up->addWidget(DocumentDir_Label, 1);
    up->addWidget(UploadFile_TB);
    g->addLayout(up, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("User-Agent"), Post_GB), 2, 0);
    UserAgent_Edit = Named(new QLineEdit(Post_GB), "UserAgent_Edit");
    g->addWidget(UserAgent_Edit, 3, 0);
    g->addWidget(new QLabel(QStringLiteral("Mime-Type"), Post_GB), 4, 0);
    MimeType_Edit = Named(new QLineEdit(Post_GB), "MimeType_Edit");
    g->addWidget(MimeType_Edit, 5, 0);
    g->addWidget(new QLabel(QStringLiteral("additional Header"), Post_GB), 6, 0);
    Header_Memo = Named(new QPlainTextEdit(Post_GB), "Header_Memo");
    g->addWidget(Header_Memo, 7, 0);
    v->addWidget(Post_GB, 1);

    auto *info = new QGroupBox(QStringLiteral("Additional Info"), this);
    auto *ih = new QVBoxLayout(info);
    Info_Memo = Named(new QPlainTextEdit(info), "Info_Memo");
    Info_Memo->setFixedHeight(60);
    ih->addWidget(Info_Memo);
    v->addWidget(info);

    auto *bottom = Named(new QWidget(this), "Bottom_Panel");
    auto *bh = new QHBoxLayout(bottom);
    bh->addStretch(1);
    Ok_BitBtn = Named(new QPushButton(QStringLiteral("OK"), bottom), "Ok_BitBtn");
    Ok_BitBtn->setDefault(true);
    Cancel_BitBtn = Named(new QPushButton(QStringLiteral("Cancel"), bottom), "Cancel_BitBtn");
    bh->addWidget(Ok_BitBtn);
    bh->addSpacing(4);
    bh->addWidget(Cancel_BitBtn);
    bh->addSpacing(8);
    v->addWidget(bottom);

    // The entry is written before done reports the result, so whoever reacts to 1 already finds
    // the new values in it.
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] {
        Ok_BitBtnClick();
        done(1);
    });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(UploadFile_TB, &QToolButton::clicked, this, [this] { UploadFile_TBClick(); });
    // A switch makes both buttons of a pair emit toggled, so the handler runs twice. That does no
    // harm, because it only derives the display from the present button state.
    for (QRadioButton *b : {Http_RB, Https_RB})
        connect(b, &QRadioButton::toggled, this, [this] { ShowScheme(); });
    for (QRadioButton *b : {Get_RB, Post_RB})
        connect(b, &QRadioButton::toggled, this, [this] { EnablePostGroup(); });
}

void TSetupUrl_Form::showUploadName()
{
    const QString fn = m_entry ? m_entry->sUploadFn : QString();
    // Cuts the middle of a path wider than 430 pixels, which keeps its start and the file name
    // readable; the tooltip carries the full path.
    DocumentDir_Label->setText(QFontMetrics(DocumentDir_Label->font()).elidedText(fn, Qt::ElideMiddle, 430));
    DocumentDir_Label->setToolTip(fn);
}

// A null entry leaves the controls as they were and turns OK and the upload button into operations
// that store nothing.
void TSetupUrl_Form::SetEntry(PUrlListEntry Entry)
{
    m_entry = Entry;
    if (!Entry)
        return;
    Act_CB->setChecked(Entry->bActive);
    // Qt ignores setChecked(false) on the checked button of an exclusive group. Going from a GET
    // to a POST entry, this line changes nothing and the next one, by checking POST, clears GET.
    Get_RB->setChecked(Entry->reqMethod == httpGet);
    Post_RB->setChecked(Entry->reqMethod == httpPost);
    Url_Memo->setPlainText(Entry->reqUrl);
    Info_Memo->setPlainText(Entry->sInfo);
    // Without TLS an HTTPS entry is shown as HTTP, and OK then stores it that way. HTTPS is
    // cleared by checking HTTP, since the checked button can't be unchecked directly.
    if (TlsAvailable) {
        Https_RB->setEnabled(true);
        Https_RB->setChecked(Entry->bHttps);
        Http_RB->setChecked(!Entry->bHttps);
    } else {
        Http_RB->setChecked(true);
        Https_RB->setEnabled(false);
    }
    showUploadName();
    UserAgent_Edit->setText(Entry->Header.sUserAgent);
    MimeType_Edit->setText(Entry->Header.sMimeType);
    Header_Memo->setPlainText(Entry->Header.sAddLines);
    // Called directly because toggled fires only on a change: loading an entry with the same
    // scheme and method as the last one would otherwise refresh nothing.
    ShowScheme();
    EnablePostGroup();
}

void TSetupUrl_Form::ShowScheme()
{
    Url_Label->setText(Https_RB->isChecked() ? QStringLiteral("https://") : QStringLiteral("http://"));
}

void TSetupUrl_Form::EnablePostGroup()
{
    // For GET the box is only disabled. Its fields keep their contents, and OK stores them
    // whichever method is chosen.
    Post_GB->setEnabled(Post_RB->isChecked());
}

void TSetupUrl_Form::Ok_BitBtnClick()
{
    if (!m_entry)
        return;
    m_entry->bActive = Act_CB->isChecked();
    // If neither button is checked, the entry keeps the method it had.
    if (Get_RB->isChecked())
        m_entry->reqMethod = httpGet;
    else if (Post_RB->isChecked())
        m_entry->reqMethod = httpPost;
    // The chosen scheme replaces one the URL already has instead of standing in front of it.
    m_entry->reqUrl = ApplyUrlScheme(Url_Memo->toPlainText(), Https_RB->isChecked());
    // The scheme is kept twice, in this flag and in the URL's prefix. Both come from the same
    // button, so they agree after OK.
    m_entry->bHttps = Https_RB->isChecked();
    m_entry->Header.sUserAgent = UserAgent_Edit->text();
    m_entry->Header.sMimeType = MimeType_Edit->text();
    m_entry->Header.sAddLines = Header_Memo->toPlainText();
    m_entry->sInfo = Info_Memo->toPlainText();
}

void TSetupUrl_Form::UploadFile_TBClick()
{
    QString fn;
    const QString start = m_entry ? QFileInfo(m_entry->sUploadFn).path() : QString();
    if (SelectFileDlg(this, QStringLiteral("Upload-File"), start, &fn) && m_entry) {
        // Goes into the entry at once rather than at OK, so Ok_BitBtnClick has no line for the
        // file name.
        m_entry->sUploadFn = fn;
        showUploadName();
    }
}

TSetupUrl_Form *GetSetupUrlForm()
{
    // Made at the first call, which must come after the application object exists, as for any
    // widget. Later calls return the same dialog with its last entry still set.
    static TSetupUrl_Form *form = nullptr;
    if (!form)
        form = new TSetupUrl_Form(nullptr);
    return form;
}
