/*
 * Edits the HTTP client settings of one proxy entry and can try out the URL. The frame holds its
 * own copy in Config: SetConfig and Clear fill it and show it in the controls, GetConfig collects
 * the controls back into it. URL and polling period are also copied on each change, but the other
 * fields only by GetConfig, so it has to be called before Config is read. A URL test runs in a
 * THttpGetThread that a timer polls, which keeps the window responding meanwhile.
 */
#include "setup/proxy/fr_httpclientset.h"

#include "core/cl_httpget.h"
#include "core/ui/frm_shared.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace proxysetup {

namespace {
// Kept of a test answer: enough to tell "longer than 100 bytes".
constexpr qsizetype TestBodyLimit = 64 * 1024;
// Counted in bytes before decoding, so an answer with multi-byte characters shows fewer than 100
// characters.
constexpr qsizetype TestBodyShown = 100;
} // namespace

// Builds the controls without values; Config is shown only once Clear or SetConfig is called. The
// signals are connected last, after the spin box got its range, so setting up the controls does
// not trigger the handlers.
THttpClientSet_Frame::THttpClientSet_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HttpClientSet_Frame"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(2);

    Url_GB = new QGroupBox(QStringLiteral("URL"), this);
    Url_GB->setObjectName(QStringLiteral("Url_GB"));
    auto *ul = new QHBoxLayout(Url_GB);
    Url_Memo = new QPlainTextEdit(Url_GB);
    Url_Memo->setObjectName(QStringLiteral("Url_Memo"));
    TestUrl_TB = NewToolButton(Url_GB, "TestUrl_TB", QStringLiteral("Test"), QStringLiteral("test URL"));
    ul->addWidget(Url_Memo, 1);
    ul->addWidget(TestUrl_TB, 0, Qt::AlignTop);
    main->addWidget(Url_GB, 1);

    Post_GB = new QGroupBox(QStringLiteral("Post-Header Settings"), this);
    Post_GB->setObjectName(QStringLiteral("Post_GB"));
    auto *pl = new QGridLayout(Post_GB);
    UserAgent_Edit = new QLineEdit(Post_GB);
    UserAgent_Edit->setObjectName(QStringLiteral("UserAgent_Edit"));
    MimeType_Edit = new QLineEdit(Post_GB);
    MimeType_Edit->setObjectName(QStringLiteral("MimeType_Edit"));
    Header_Memo = new QPlainTextEdit(Post_GB);
    Header_Memo->setObjectName(QStringLiteral("Header_Memo"));
    pl->addWidget(new QLabel(QStringLiteral("User-Agent"), Post_GB), 0, 0);
    pl->addWidget(UserAgent_Edit, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("Mime-Type"), Post_GB), 1, 0);
    pl->addWidget(MimeType_Edit, 1, 1);
    pl->addWidget(new QLabel(QStringLiteral("additional Header"), Post_GB), 2, 0, Qt::AlignTop);
    pl->addWidget(Header_Memo, 2, 1);
    main->addWidget(Post_GB);

    Options_GB = new QGroupBox(QStringLiteral("HTTP Options"), this);
    Options_GB->setObjectName(QStringLiteral("Options_GB"));
    auto *ol = new QHBoxLayout(Options_GB);
    ol->addWidget(new QLabel(QStringLiteral("Method"), Options_GB));
    // Both buttons have Options_GB as parent, which makes Qt treat them as exclusive: checking one
    // clears the other.
    Get_RB = new QRadioButton(QStringLiteral("Get"), Options_GB);
    Get_RB->setObjectName(QStringLiteral("Get_RB"));
    Post_RB = new QRadioButton(QStringLiteral("Post"), Options_GB);
    Post_RB->setObjectName(QStringLiteral("Post_RB"));
    ol->addWidget(Get_RB);
    ol->addWidget(Post_RB);
    Freq_Panel = new QWidget(Options_GB);
    Freq_Panel->setObjectName(QStringLiteral("Freq_Panel"));
    auto *fl = new QHBoxLayout(Freq_Panel);
    fl->setContentsMargins(0, 0, 0, 0);
    GetFreq_SE = new QSpinBox(Freq_Panel);
    GetFreq_SE->setObjectName(QStringLiteral("GetFreq_SE"));
    GetFreq_SE->setRange(1, 600);
    fl->addWidget(new QLabel(QStringLiteral("Get Frequency"), Freq_Panel));
    fl->addWidget(GetFreq_SE);
    fl->addWidget(new QLabel(QStringLiteral("sec"), Freq_Panel));
    ol->addWidget(Freq_Panel);
    ol->addStretch(1);
    main->addWidget(Options_GB);

    m_testTimer = new QTimer(this);
    // Only the interval is set here; the timer runs just while a test is under way.
    m_testTimer->setInterval(50);
    connect(m_testTimer, &QTimer::timeout, this, &THttpClientSet_Frame::collectTest);
    connect(Url_Memo, &QPlainTextEdit::textChanged, this, &THttpClientSet_Frame::Url_MemoChange);
    connect(GetFreq_SE, &QSpinBox::valueChanged, this, &THttpClientSet_Frame::GetFreq_SEChange);
    connect(TestUrl_TB, &QToolButton::clicked, this, &THttpClientSet_Frame::TestUrl_TBClick);
}

THttpClientSet_Frame::~THttpClientSet_Frame()
{
    m_testTimer->stop();
    m_test.reset(); // ends a running request and waits for it
}

// Resets the settings and shows them, leaving bHttps as it is.
void THttpClientSet_Frame::Clear()
{
    Config.URL.clear();
    Config.UserAgent.clear();
    Config.MimeType.clear();
    Config.AddHeaders.clear();
    Config.bGetEnabled = true;
    Config.bPostEnabled = true;
    Config.Method = httpGet;
    Config.bFreqVisible = false;
    Config.GetFreq = 1;
    // ShowConfig only enables or disables the two buttons, so a button hidden earlier has to be
    // made visible here.
    Get_RB->setVisible(true);
    Post_RB->setVisible(true);
    ShowConfig();
}

void THttpClientSet_Frame::SetConfig(const THttpClientConfig &config)
{
    Config = config;
    ShowConfig();
}

void THttpClientSet_Frame::ShowConfig()
{
    // Setting the controls fires their change signals; the flag keeps the handlers from writing
    // back into Config meanwhile. A stored period of 900 is shown as 600, yet Config keeps 900
    // until GetConfig takes over the shown value.
    m_showing = true;
    Url_Memo->setPlainText(Config.URL);
    UserAgent_Edit->setText(Config.UserAgent);
    MimeType_Edit->setText(Config.MimeType);
    Header_Memo->setPlainText(Config.AddHeaders);
    Freq_Panel->setVisible(Config.bFreqVisible);
    GetFreq_SE->setValue(qBound(1, Config.GetFreq, 600));
    Get_RB->setEnabled(Config.bGetEnabled);
    Post_RB->setEnabled(Config.bPostEnabled);
    if (Config.Method == httpPost)
        Post_RB->setChecked(true);
    else
        Get_RB->setChecked(true);
    m_showing = false;
    // Must follow the choice of the radio button, since the layout depends on which one is
    // checked.
    ArrangeLayout();
}

// Fields without a control, such as bHttps and the enable flags, keep their values. The period
// taken from the spin box is always within 1..600.
void THttpClientSet_Frame::GetConfig()
{
    Config.URL = Url_Memo->toPlainText();
    Config.UserAgent = UserAgent_Edit->text();
    Config.MimeType = MimeType_Edit->text();
    Config.AddHeaders = Header_Memo->toPlainText();
    Config.GetFreq = GetFreq_SE->value();
    if (Get_RB->isChecked())
        Config.Method = httpGet;
    else if (Post_RB->isChecked())
        Config.Method = httpPost;
}

void THttpClientSet_Frame::ArrangeLayout()
{
    Post_GB->setVisible(false);
    Freq_Panel->setVisible(false);
    if (Post_RB->isChecked()) {
        Post_GB->setVisible(true);
        // Lifts the limit set in Get mode; otherwise the URL box would stay low after a change to
        // Post.
        Url_GB->setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedHeight(PostHeight);
    } else {
        // Leaves 50 pixels inside the group box, whatever the style needs for title and border:
        // margins of 20 and 5 give a limit of 75.
        Url_GB->setMaximumHeight(50 + Url_GB->contentsMargins().top() + Url_GB->contentsMargins().bottom());
        Freq_Panel->setVisible(true);
        setFixedHeight(GetHeight);
    }
}

void THttpClientSet_Frame::Url_MemoChange()
{
    if (!m_showing)
        Config.URL = Url_Memo->toPlainText();
}

void THttpClientSet_Frame::GetFreq_SEChange()
{
    if (!m_showing)
        Config.GetFreq = GetFreq_SE->value();
}

// Failure is tested first, so an empty body is reported as such only for a successful request.
QString THttpClientSet_Frame::FormatUrlTestAnswer(const THttpGetResult &result)
{
    if (!result.Ok)
        return QStringLiteral("failed");
    if (result.Body.isEmpty())
        return QStringLiteral("empty result");
    QString s = QStringLiteral("response: ") + QString::number(result.Msec) + QStringLiteral("msec\n=====\n");
    // 100 bytes are shown whole, 101 are cut to 100 and followed by dots. A truncated answer gets
    // the dots at any length, as more had been sent than was kept.
    if (result.Body.size() <= TestBodyShown && !result.Truncated)
        return s + QString::fromUtf8(result.Body);
    return s + QString::fromUtf8(result.Body.left(TestBodyShown)) + QStringLiteral("\n...");
}

void THttpClientSet_Frame::TestUrl_TBClick()
{
    // A non-null m_test means that a test is running, so one request at a time is made.
    if (m_test)
        return;
    // Takes the text as it stands in the control. Only the URL, timeout and size limit are passed
    // on, so the test ignores the chosen method and the post header fields.
    m_test = std::make_unique<THttpGetThread>(Url_Memo->toPlainText().trimmed(), UrlTestTimeoutMs, TestBodyLimit);
    if (!m_test->Start()) {
        // Frees the marker again, so that the next click can start a new test; the button was not
        // disabled yet.
        m_test.reset();
        ShowAppMessageBox(QStringLiteral("failed"), QStringLiteral("Setup Zel-Proxy"), mtInformation);
        return;
    }
    TestUrl_TB->setEnabled(false);
    m_testTimer->start();
}

// Called by the timer every 50 ms; returns at once until the thread has finished.
void THttpClientSet_Frame::collectTest()
{
    if (!m_test || !m_test->Finished())
        return;
    m_testTimer->stop();
    // The result is copied before reset() destroys the thread object that holds it. The message
    // comes last, so events handled while it is open find the timer stopped and no test pending.
    const THttpGetResult r = m_test->Result();
    m_test.reset();
    TestUrl_TB->setEnabled(true);
    ShowAppMessageBox(FormatUrlTestAnswer(r), QStringLiteral("Setup Zel-Proxy"), mtInformation);
}

} // namespace proxysetup
