// The client's HTTP page inside the real client window, against Python's http.server on
// loopback: runs over the checked entries, the pace of a fast run after a busy GUI thread
// (late ticks made up in list order, a few a tick, none early), single requests, the result files and counters, the
// URL dialog's scheme handling, the state images without an icon theme, and a fast run against
// a host that never answers under a low open-file limit (bounded requests, a clean close that
// saves the settings).
#include "client/clsettings.h"
#include "client/fr_httpclient.h"
#include "client/frm_seturl.h"
#include "client/mainform.h"
#include "client/thrd_httpclient.h"
#include "controls/BevelLabel.h"
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainwnd.h"
#include "tests/common/clsvrtest.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QTreeView>
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zelclient;

namespace {

TEST(UrlScheme, TheChosenSchemeReplacesOneTheUrlHas)
{
    struct Case {
        const char *url;
        bool https;
        const char *want;
    };
    for (const Case &c : {Case{"example.org/a", true, "https://example.org/a"}, Case{"http://x/y", true, "https://x/y"},
                          Case{"https://x/y", false, "http://x/y"}, Case{"HTTP://x", false, "http://x"},
                          Case{" x ", false, "http://x"}})
        EXPECT_EQ(ApplyUrlScheme(QString::fromLatin1(c.url), c.https), QString::fromLatin1(c.want)) << c.url;
}

// A page made alone on a value of its own reads its list file, interval and rounds from that
// value, writes the edited ones and the list back there, and leaves the program-wide value as
// it was.
TEST(HttpPageValue, APageWorksOnTheValueItIsHanded)
{
    zeltest::TempHome home;
    ClearUrlList();
    TClSvrSettings own;
    own.UrlListFn = home.file("own_urls.xml");
    own.UrlTime = 250;
    own.UrlLoop = 4;
    const QString globalList = ClSvrSettings.UrlListFn;
    const qint32 globalTime = ClSvrSettings.UrlTime;
    const qint32 globalLoop = ClSvrSettings.UrlLoop;
    QWidget owner;
    {
        THttpClient_Frame page(&owner, nullptr, own);
        page.InitFrame();
        EXPECT_EQ(page.Interval_SpinEdit->value(), 250);
        EXPECT_EQ(page.Loop_SpinEdit->value(), 4);
        page.Interval_SpinEdit->setValue(1200);
        page.Loop_SpinEdit->setValue(7);
        auto *e = new TUrlListEntry;
        InitUrlListEntry(e);
        e->reqUrl = QStringLiteral("http://127.0.0.1:9/own");
        page.AddEntry(e);
        page.DoneFrame();
    }
    EXPECT_EQ(own.UrlTime, 1200);
    EXPECT_EQ(own.UrlLoop, 7);
    EXPECT_TRUE(zeltest::readFile(own.UrlListFn).contains("http://127.0.0.1:9/own"));
    EXPECT_EQ(ClSvrSettings.UrlListFn, globalList);
    EXPECT_EQ(ClSvrSettings.UrlTime, globalTime);
    EXPECT_EQ(ClSvrSettings.UrlLoop, globalLoop);
    ClearUrlList();
}

class HttpPage : public zeltest::ClSvrWindowTest<TZelServer_MainForm> {
protected:
    THttpClient_Frame *page = nullptr;
    QProcess server;
    QString www;

    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void SetUp() override
    {
        THttpClient_Frame::IconDir = zeltest::binDir() + "/Icons/";
        // The window tests of this program put a page of their own in the HTTP place and clear
        // it when they end; the real page goes back in.
        RegisterClSvrPage(pgHttp,
                          [](QWidget *owner, PClSvrPreProcessor slot, TClSvrSettings &settings) -> TClSvrPageFrame * {
                              return new THttpClient_Frame(owner, slot, settings);
                          });
        prepareHome(profiles::Client(), 1, QStringLiteral("ZelClient"));
        ASSERT_TRUE(
            zeltest::writeFile(ClSvrSettings.ClSvrIniFile, "[General]\nIpProtocol=2\nUrlTime=500\nUrlLoop=3\n"));
        createWindow();
        ASSERT_NO_FATAL_FAILURE(showWindow(false));
        page = dynamic_cast<THttpClient_Frame *>(form->PageFrame(pgHttp));
        ASSERT_NE(page, nullptr);
        www = home.file("www");
        QDir().mkpath(www);
        zeltest::writeFile(www + "/e1.html", "<p>one</p>");
        zeltest::writeFile(www + "/e2.html", "<p>two</p>");
    }
    void TearDown() override
    {
        closeWindow();
        DoneClSvrDefs();
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
    }
    // python3 -m http.server on a port of its own; its access log goes to stderr.
    quint16 startServer()
    {
        server.setWorkingDirectory(www);
        server.start("/usr/bin/python3",
                     {"-u", "-c",
                      "import http.server\n"
                      "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),http.server.SimpleHTTPRequestHandler)\n"
                      "print(s.server_address[1],flush=True)\n"
                      "s.serve_forever()\n"});
        if (!server.waitForReadyRead(20000))
            return 0;
        return quint16(server.readLine().trimmed().toUInt());
    }
    QStringList accessPaths()
    {
        static const QRegularExpression re(QStringLiteral("\"GET (\\S+) HTTP"));
        m_err += server.readAllStandardError();
        QStringList paths;
        for (auto it = re.globalMatch(QString::fromLatin1(m_err)); it.hasNext();)
            paths << it.next().captured(1);
        return paths;
    }
    quint32 addEntry(const QString &url)
    {
        auto *e = new TUrlListEntry;
        InitUrlListEntry(e);
        e->reqUrl = url;
        page->AddEntry(e);
        return e->Id;
    }
    QByteArray m_err;
};

TEST_F(HttpPage, RunOfTwoEntriesThreeRoundsThenStops)
{
    const quint16 port = startServer();
    ASSERT_NE(port, 0);
    const quint32 e1 = addEntry(QString("http://127.0.0.1:%1/e1.html").arg(port));
    addEntry(QString("http://127.0.0.1:%1/e2.html").arg(port));
    page->SetRunning(true);
    EXPECT_TRUE(page->IsRunning());
    ASSERT_TRUE(zeltest::waitFor([&] { return !page->IsRunning(); }, 60000));
    ASSERT_TRUE(zeltest::waitFor([&] { return accessPaths().size() >= 6 && page->RunningCount() == 0; }, 30000));
    // Nothing more once the run ended.
    zeltest::waitFor([] { return false; }, 1500);
    EXPECT_EQ(accessPaths(), QStringList({"/e1.html", "/e2.html", "/e1.html", "/e2.html", "/e1.html", "/e2.html"}));
    EXPECT_EQ(page->ML_Label->Caption(), QString("6/3"));
    EXPECT_EQ(zeltest::readFile(ClSvrSettings.HttpDocsDir + QString("result_%1.html").arg(e1)),
              QByteArray("<p>one</p>"));
    const std::optional<TUrlListEntry> got = FindUrlListEntry(e1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Stats.ReqCount, 3);
    EXPECT_EQ(got->Stats.OkCount, 3);
    // The list file holds both entries.
    EXPECT_TRUE(zeltest::readFile(ClSvrSettings.UrlListFn).contains("e2.html"));
}

TEST_F(HttpPage, AFastRunMakesUpLateTicksInListOrderAndNeverGoesAheadOfItsClock)
{
    const quint16 port = startServer();
    ASSERT_NE(port, 0);
    zeltest::writeFile(www + "/e3.html", "<p>three</p>");
    QList<quint32> ids;
    for (const char *f : {"e1.html", "e2.html", "e3.html"})
        ids << addEntry(QString("http://127.0.0.1:%1/%2").arg(port).arg(f));
    constexpr int interval = 2, rounds = 40, stallMs = 60;
    const int total = rounds * int(ids.size());
    ClSvrSettings.UrlTime = interval;
    page->Loop_SpinEdit->setValue(rounds);
    struct Start {
        quint32 Id;
        qint64 Tick;
        qint64 ElapsedMs;
    };
    QList<Start> starts;
    QElapsedTimer clock;
    // Once the run is under way the GUI thread is held up for a while, as a busy window
    // would: the ticks it missed are owed.
    page->OnRunRequest = [&](quint32 id) {
        starts.append(Start{id, page->RunTicks(), clock.elapsed()});
        if (starts.size() == 10)
            QTimer::singleShot(0, page, [] { QThread::msleep(stallMs); });
    };
    // The test's clock starts first, so it never reads less than the run's.
    clock.start();
    page->SetRunning(true);
    ASSERT_TRUE(zeltest::waitFor([&] { return !page->IsRunning(); }, 120000)) << starts.size() << " started";
    ASSERT_TRUE(zeltest::waitFor([&] { return page->RunningCount() == 0; }, 60000));
    page->OnRunRequest = nullptr;

    // Exactly the rounds asked for, entry after entry in list order.
    ASSERT_EQ(starts.size(), total);
    EXPECT_EQ(page->RunIssued(), total);
    EXPECT_EQ(page->ML_Label->Caption(), QString("%1/%2").arg(total).arg(rounds));
    QMap<qint64, int> perTick;
    for (int i = 0; i < total; ++i) {
        EXPECT_EQ(starts[i].Id, ids[i % ids.size()]) << "request " << i;
        // None before its time: the n-th request of the run goes at n - 1 intervals or later.
        EXPECT_LE(i + 1, starts[i].ElapsedMs / interval + 1) << "request " << i;
        ++perTick[starts[i].Tick];
    }
    // The stall was made up by later ticks, a few requests each, never in one burst.
    int most = 0;
    for (int n : perTick)
        most = qMax(most, n);
    EXPECT_GT(most, 1);
    EXPECT_LE(most, THttpClient_Frame::HttpRunCatchUpMax);
    // The server saw only the run's entries, none more often than the rounds.
    const QStringList paths = accessPaths();
    EXPECT_LE(paths.size(), total);
    for (const char *f : {"/e1.html", "/e2.html", "/e3.html"})
        EXPECT_LE(paths.count(QString::fromLatin1(f)), rounds) << f;
}

TEST_F(HttpPage, ASingleRequestOfAMissingPageIsSavedAndCounted)
{
    const quint16 port = startServer();
    ASSERT_NE(port, 0);
    const quint32 id = addEntry(QString("http://127.0.0.1:%1/nothere").arg(port));
    page->FocusEntry(id);
    ASSERT_EQ(page->FocusedEntryId(), std::optional<quint32>(id));
    page->Send_BtnClick();
    ASSERT_TRUE(
        zeltest::waitFor([&] { return FindUrlListEntry(id)->Stats.ErrCount == 1 && page->RunningCount() == 0; }, 90000))
        << FindUrlListEntry(id)->Stats.ReqCount << " " << FindUrlListEntry(id)->Stats.ErrCount << " "
        << FindUrlListEntry(id)->ResultCode << " running " << page->RunningCount();
    EXPECT_EQ(FindUrlListEntry(id)->ResultCode, 404);
    EXPECT_TRUE(QFile::exists(ClSvrSettings.HttpDocsDir + QString("result_%1.html").arg(id)));
}

TEST_F(HttpPage, StoppingARunMarksOutstandingRequests)
{
    // A peer that accepts and never answers.
    server.start("/usr/bin/python3", {"-u", "-c",
                                      "import socket\n"
                                      "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(50)\n"
                                      "print(s.getsockname()[1],flush=True)\n"
                                      "c=[]\n"
                                      "while True: c.append(s.accept())\n"});
    ASSERT_TRUE(server.waitForReadyRead(20000));
    const quint16 port = quint16(server.readLine().trimmed().toUInt());
    const quint32 id = addEntry(QString("http://127.0.0.1:%1/").arg(port));
    page->SetRunning(true);
    ASSERT_TRUE(zeltest::waitFor([&] { return page->RunningCount() == 1; }, 60000));
    page->SetRunning(false);
    EXPECT_EQ(page->RunningCount(), 0);
    EXPECT_EQ(FindUrlListEntry(id)->ResultCode, 408);
    EXPECT_EQ(FindUrlListEntry(id)->Stats.ErrCount, 1);
}

// A peer that never answers a connect: its accept queue is full and it never accepts, so
// further handshakes go unanswered.
quint16 startUnansweringPeer(QProcess &p)
{
    p.start("/usr/bin/python3", {"-u", "-c",
                                 "import socket,time\n"
                                 "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(0)\n"
                                 "print(s.getsockname()[1],flush=True)\n"
                                 "while True: time.sleep(1)\n"});
    if (!p.waitForReadyRead(20000))
        return 0;
    return quint16(p.readLine().trimmed().toUInt());
}

TEST_F(HttpPage, StateImagesShowWithoutAnIconTheme)
{
    QIcon::setThemeName(QStringLiteral("zel-no-such-theme"));
    const quint16 port = startUnansweringPeer(server);
    ASSERT_NE(port, 0);
    const quint32 id = addEntry(QString("http://127.0.0.1:%1/").arg(port));
    QAbstractItemModel *m = page->URL_VST->model();
    auto image = [&] {
        const QIcon icon = m->data(m->index(0, 7), Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    auto opaque = [](const QImage &img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) > 128;
        return n;
    };
    const QImage idle = image();
    EXPECT_GT(opaque(idle), 10);
    page->FocusEntry(id);
    page->Send_BtnClick();
    ASSERT_EQ(page->RunningCount(), 1);
    const QImage running = image();
    EXPECT_GT(opaque(running), 10);
    EXPECT_NE(running, idle);
    page->SetRunning(false);
    EXPECT_EQ(image(), idle);
}

int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

TEST_F(HttpPage, AFastRunAgainstAHostThatNeverAnswersStaysWithinTheFileLimitAndClosesCleanly)
{
    const quint16 port = startUnansweringPeer(server);
    ASSERT_NE(port, 0);
    const quint32 id = addEntry(QString("http://127.0.0.1:%1/").arg(port));
    // The page raised the soft limit to the hard one; a low soft limit stands for the usual
    // 1024 of a desktop session.
    struct SoftLimit {
        rlimit old{};
        SoftLimit() { getrlimit(RLIMIT_NOFILE, &old); }
        ~SoftLimit() { setrlimit(RLIMIT_NOFILE, &old); }
    } keep;
    constexpr rlim_t low = 256;
    ASSERT_GE(keep.old.rlim_max, low);
    rlimit lowered = keep.old;
    lowered.rlim_cur = low;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int limit = HttpRequestLimit();
    EXPECT_EQ(limit, HttpRequestLimitFor(low));
    EXPECT_LT(limit * HttpFilesPerRequest, int(low));

    page->Interval_SpinEdit->setValue(10);
    page->Loop_SpinEdit->setValue(0);
    page->FocusEntry(id);
    page->SetRunning(true);
    ASSERT_TRUE(page->IsRunning());
    int most = 0, mostFiles = 0;
    // Far more ticks than the limit allows requests.
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            most = qMax(most, THttpClientThread::LiveCount());
            mostFiles = qMax(mostFiles, openFiles());
            return page->NotSentCount() > 2 * limit;
        },
        120000))
        << "not sent " << page->NotSentCount() << ", running " << THttpClientThread::LiveCount();
    EXPECT_LE(most, limit);
    EXPECT_LT(mostFiles, int(low));
    EXPECT_EQ(FindUrlListEntry(id)->Stats.OkCount, 0);
    EXPECT_GE(FindUrlListEntry(id)->Stats.ErrCount, page->NotSentCount());

    // The close stops the run, waits for every request thread and writes the settings.
    closeWindow();
    form = nullptr;
    wait = nullptr;
    log = nullptr;
    EXPECT_EQ(THttpClientThread::LiveCount(), 0);
    EXPECT_TRUE(zeltest::readFile(ClSvrSettings.ClSvrIniFile).contains("UrlTime=10"))
        << zeltest::readFile(ClSvrSettings.ClSvrIniFile).constData();
}

TEST_F(HttpPage, TheUrlDialogStoresTheSchemeItShows)
{
    TUrlListEntry e;
    InitUrlListEntry(&e);
    e.reqUrl = "http://host/a";
    TSetupUrl_Form *f = GetSetupUrlForm();
    f->SetEntry(&e);
    f->Https_RB->setChecked(true);
    EXPECT_EQ(f->Url_Label->text(), QString("https://"));
    EXPECT_FALSE(f->Post_GB->isEnabled());
    f->Post_RB->setChecked(true);
    EXPECT_TRUE(f->Post_GB->isEnabled());
    f->Info_Memo->setPlainText("note");
    f->Ok_BitBtnClick();
    EXPECT_EQ(e.reqUrl, QString("https://host/a"));
    EXPECT_TRUE(e.bHttps);
    EXPECT_EQ(e.reqMethod, httpPost);
    EXPECT_EQ(e.sInfo, QString("note"));
}

} // namespace
