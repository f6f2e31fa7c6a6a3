// The proxy service's settings file without the window: every field of receivers and senders
// round-trips, the read defaults of missing sections, the Boolean and header encodings, and a
// damaged count.
#include "core/regsettings.h"
#include "platform/IniFile.h"
#include "setup/proxy/proxyini.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ps = proxysetup;

namespace {

// Entries made by the reader, without pages or frames.
struct Store {
    // Held through unique_ptr so that the addresses in list stay valid when the vector grows and
    // moves its elements.
    std::vector<std::unique_ptr<ps::TProxySettings>> owned;
    QList<ps::TProxySettings *> list;
    // The returned function captures this, so the Store must stay in place for as long as the
    // reader uses it. The reader gets a borrowed pointer with bSender already set; the entry
    // itself lives as long as the Store.
    ps::TCreateEntryFn create()
    {
        return [this](bool sender) {
            owned.push_back(std::make_unique<ps::TProxySettings>());
            ps::TProxySettings *e = owned.back().get();
            e->bSender = sender;
            list.append(e);
            return e;
        };
    }
};

// Runs work on a thread of its own and waits for its end up to a generous bound: false when
// it did not end by then (the thread is left to the process end; work owns all it uses).
bool endsWithin(int boundMs, std::function<void()> work)
{
    // Shared and captured by value, because after a timeout this function returns while the
    // detached thread may still have to set the flag.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, work = std::move(work)] {
        work();
        done->store(true);
    }).detach();
    return zeltest::waitFor([&] { return done->load(); }, boundMs);
}

ps::TProxySettings fullEntry(bool sender, int k)
{
    ps::TProxySettings e;
    e.bSender = sender;
    e.Protocol = sender ? ps::protHttp : ps::protTcp;
    e.IpAddr = QStringLiteral("10.0.0.%1").arg(k);
    e.IpPort = 1000 + k;
    e.bBind = true;
    e.BindIp = QStringLiteral("127.0.0.%1").arg(k);
    e.BindPort = 2000 + k;
    e.bMcast = true;
    e.McastIp = QStringLiteral("224.0.0.%1").arg(k);
    e.IpcId = QStringLiteral("ipc_%1").arg(k);
    e.iIpcTime = 7 + k;
    e.ProcFn = QStringLiteral("/opt/procs/p%1.so").arg(k);
    // Holds an equals sign, a blank, an inner line break and a trailing one. An INI value takes
    // one line, so the text must be encoded on writing and come back unchanged, the last break
    // included.
    e.ProcParam = QStringLiteral("a=%1\nb=x y\n").arg(k);
    e.bIpServer = !sender;
    e.Duplex = true;
    e.Serial.Device = QStringLiteral("/dev/pts/%1").arg(k);
    e.Serial.BaudRate = br115200;
    e.Serial.DataBits = db7bits;
    e.Serial.StopBits = sbTwo;
    e.Serial.Parity = pEven;
    e.Serial.FlowCtrl = fcHardware;
    e.Serial.LineCrLf = true;
    e.RcvTimeOut = 3000 + k;
    e.bLogHex = false;
    e.bLogDpi = !sender;
    e.bMonitoring = true;
    e.iMonTimeout = 30 + k;
    if (!sender) {
        THttpServerConfig &h = e.HttpServer;
        h.iIpPort = 8000 + k;
        h.bAuth = true;
        h.sUser = "user";
        // Equals sign, semicolon and hash have a meaning in INI syntax; the password must survive
        // with them inside.
        h.sPw = "p=w;#1";
        h.sRootDir = "/srv/www";
        h.bHttps = true;
        h.sDefUri = "start.html";
        h.sCertFile = "/etc/c.pem";
        h.sCAFile = "/etc/ca.pem";
        h.sPrivKey = "/etc/k.pem";
        h.sKeyPw = "phrase";
        h.sUploadDir = "/srv/up";
        h.iUploadFiles = 7;
        h.iUploadSize = 3;
        h.bUploadAct = false;
        h.bUploadFull = false;
        e.HttpClient.URL = "http://127.0.0.1/poll";
        e.HttpClient.GetFreq = 42;
    } else {
        e.HttpClient.URL = "http://127.0.0.1/post";
        e.HttpClient.UserAgent = "zel/1";
        e.HttpClient.MimeType = "text/plain";
        // An empty line and a line of blanks stand between the two headers. Neither is kept by the
        // round trip, which is why the test compares with a literal and not with this text.
        e.HttpClient.AddHeaders = "X-One: 1\n\n  \nX-Two: 2";
    }
    return e;
}

class ProxyIni : public ::testing::Test {
protected:
    // The default log folder has to exist before a read, since the tests expect it as the fallback
    // for a log path that is not there. Home is a member and so is built before SetUp, which puts
    // the folder inside the temporary home.
    void SetUp() override { QDir().mkpath(ps::ProxyDefaultLogDir()); }
    QString file() const { return Home.file("proxy.ini"); }
    zeltest::TempHome Home;
};

TEST_F(ProxyIni, EveryFieldRoundTripsInOrderWithinEachKind)
{
    // Senders and receivers are mixed on purpose: the file numbers each kind by itself, so the
    // order of the list as a whole is not kept, just the order within a kind.
    std::vector<ps::TProxySettings> src = {fullEntry(true, 1), fullEntry(false, 2), fullEntry(false, 3),
                                           fullEntry(true, 4)};
    QList<ps::TProxySettings *> list;
    for (auto &e : src)
        list.append(&e);
    ps::TProxyGeneral g;
    g.LogAct = true;
    g.CtrlIp = ps::PackIpAddr("192.168.1.10");
    g.CtrlPort = 4711;
    g.CtrlAct = true;
    g.LogProps.LogPath = Home.path() + "/";
    g.LogProps.LogLevel = lvDebug;
    g.LogProps.NoOfFiles = 9;
    QString err;
    ASSERT_TRUE(ps::SaveProxyIni(file(), g, list, &err)) << err.toStdString();
    EXPECT_EQ(TIniFile(file()).ReadInteger("General", "CtrlIp", 0), -1062731510);

    Store st;
    // A fresh value and not g, so a field the reader skips keeps its default and fails the
    // comparison.
    ps::TProxyGeneral r;
    ASSERT_TRUE(ps::LoadProxyIni(file(), r, st.create()));
    EXPECT_TRUE(r.LogAct);
    EXPECT_EQ(r.CtrlIp, g.CtrlIp);
    EXPECT_EQ(r.CtrlPort, 4711);
    EXPECT_TRUE(r.CtrlAct);
    EXPECT_EQ(r.LogProps.LogPath, Home.path() + "/");
    EXPECT_EQ(r.LogProps.LogLevel, lvDebug);
    EXPECT_EQ(r.LogProps.NoOfFiles, 9);
    ASSERT_EQ(st.list.size(), 4);
    // Receivers come first, each kind in its own order.
    const ps::TProxySettings *order[] = {&src[1], &src[2], &src[0], &src[3]};
    for (int i = 0; i < 4; ++i) {
        const ps::TProxySettings &a = *order[i];
        const ps::TProxySettings &b = *st.list.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(b.bSender, a.bSender);
        EXPECT_EQ(b.Protocol, a.Protocol);
        EXPECT_EQ(b.IpAddr, a.IpAddr);
        EXPECT_EQ(b.IpPort, a.IpPort);
        EXPECT_EQ(b.bBind, a.bBind);
        EXPECT_EQ(b.BindIp, a.BindIp);
        EXPECT_EQ(b.BindPort, a.BindPort);
        EXPECT_EQ(b.bMcast, a.bMcast);
        EXPECT_EQ(b.McastIp, a.McastIp);
        EXPECT_EQ(b.IpcId, a.IpcId);
        EXPECT_EQ(b.iIpcTime, a.iIpcTime);
        EXPECT_EQ(b.ProcFn, a.ProcFn);
        EXPECT_EQ(b.ProcParam, a.ProcParam);
        EXPECT_EQ(b.bIpServer, a.bIpServer);
        EXPECT_EQ(b.Duplex, a.Duplex);
        EXPECT_EQ(b.Serial.Device, a.Serial.Device);
        EXPECT_EQ(b.Serial.BaudRate, a.Serial.BaudRate);
        EXPECT_EQ(b.Serial.DataBits, a.Serial.DataBits);
        EXPECT_EQ(b.Serial.StopBits, a.Serial.StopBits);
        EXPECT_EQ(b.Serial.Parity, a.Serial.Parity);
        EXPECT_EQ(b.Serial.FlowCtrl, a.Serial.FlowCtrl);
        EXPECT_EQ(b.Serial.LineCrLf, a.Serial.LineCrLf);
        EXPECT_EQ(b.RcvTimeOut, a.RcvTimeOut);
        EXPECT_EQ(b.bLogHex, a.bLogHex);
        EXPECT_EQ(b.bLogDpi, a.bLogDpi);
        EXPECT_EQ(b.bMonitoring, a.bMonitoring);
        EXPECT_EQ(b.iMonTimeout, a.iMonTimeout);
        EXPECT_EQ(b.HttpClient.URL, a.HttpClient.URL);
        if (a.bSender) {
            EXPECT_EQ(b.HttpClient.UserAgent, a.HttpClient.UserAgent);
            EXPECT_EQ(b.HttpClient.MimeType, a.HttpClient.MimeType);
            EXPECT_EQ(b.HttpClient.AddHeaders, "X-One: 1\nX-Two: 2");
        } else {
            // Compared for receivers alone, because fullEntry leaves the server part of a sender
            // at its defaults.
            const THttpServerConfig &x = a.HttpServer, &y = b.HttpServer;
            EXPECT_EQ(y.iIpPort, x.iIpPort);
            EXPECT_EQ(y.bAuth, x.bAuth);
            EXPECT_EQ(y.sUser, x.sUser);
            EXPECT_EQ(y.sPw, x.sPw);
            EXPECT_EQ(y.sRootDir, x.sRootDir);
            EXPECT_EQ(y.bHttps, x.bHttps);
            EXPECT_EQ(y.sDefUri, x.sDefUri);
            EXPECT_EQ(y.sCertFile, x.sCertFile);
            EXPECT_EQ(y.sCAFile, x.sCAFile);
            EXPECT_EQ(y.sPrivKey, x.sPrivKey);
            EXPECT_EQ(y.sKeyPw, x.sKeyPw);
            EXPECT_EQ(y.sUploadDir, x.sUploadDir);
            EXPECT_EQ(y.iUploadFiles, x.iUploadFiles);
            EXPECT_EQ(y.iUploadSize, x.iUploadSize);
            EXPECT_EQ(y.bUploadAct, x.bUploadAct);
            EXPECT_EQ(y.bUploadFull, x.bUploadFull);
            EXPECT_EQ(b.HttpClient.GetFreq, 42);
        }
    }
}

TEST_F(ProxyIni, MissingSectionsReadTheirDefaults)
{
    // One receiver with three keys and neither a serial nor an HTTP section, plus a log section
    // whose two values are expected not to be taken over.
    ASSERT_TRUE(zeltest::writeFile(file(), "[General]\nNoOfReceivers=1\nNoOfSenders=0\n"
                                           "[Receiver_1]\nProtocol=4\nbLogHex=yes\nbIpServer=\n"
                                           "[Log]\nLogPath=/no/such/dir\nLogLevel=9\n"));
    Store st;
    ps::TProxyGeneral g;
    ASSERT_TRUE(ps::LoadProxyIni(file(), g, st.create()));
    ASSERT_EQ(st.list.size(), 1);
    const ps::TProxySettings &e = *st.list.at(0);
    // The stored code 4 means HTTP; it is not the position in the window's protocol list, where
    // HTTP is item 2.
    EXPECT_EQ(e.Protocol, ps::protHttp);
    EXPECT_EQ(e.HttpServer.iIpPort, 80);
    EXPECT_EQ(e.HttpServer.sDefUri, "index.html");
    EXPECT_TRUE(e.HttpServer.bUploadAct);
    EXPECT_TRUE(e.HttpServer.bUploadFull);
    EXPECT_EQ(e.HttpServer.iUploadFiles, 100);
    // "yes" is not "1...": false; an empty value keeps the default.
    EXPECT_FALSE(e.bLogHex);
    EXPECT_TRUE(e.bIpServer);
    EXPECT_EQ(e.IpPort, 12345);
    EXPECT_EQ(e.Serial.Device, "COM1");
    EXPECT_EQ(e.Serial.BaudRate, br9600);
    EXPECT_EQ(g.CtrlIp, 2130706433);
    EXPECT_EQ(g.CtrlPort, 47800);
    // The folder named in the file does not exist and the level is 9; both read as the defaults
    // instead of failing the load.
    EXPECT_EQ(g.LogProps.LogPath, ps::ProxyDefaultLogDir());
    EXPECT_EQ(g.LogProps.LogLevel, lvInfo);
    EXPECT_TRUE(g.LogProps.DateTime);
    EXPECT_EQ(g.LogProps.NoOfEntries, 1000);

    // A missing file gives one receiver and one sender.
    Store none;
    // The load still reports success here, and the new Store makes sure the two entries counted
    // come from this call.
    ASSERT_TRUE(ps::LoadProxyIni(Home.file("absent.ini"), g, none.create()));
    ASSERT_EQ(none.list.size(), 2);
    EXPECT_FALSE(none.list.at(0)->bSender);
    EXPECT_TRUE(none.list.at(1)->bSender);
    EXPECT_EQ(none.list.at(1)->IpPort, 54321);
}

TEST_F(ProxyIni, ADamagedCountTakesOnlyTheEntriesTheFileHolds)
{
    // In the first case the claim of 2147483647 receivers shrinks to the three sections present
    // and -5 senders becomes 0. In the second no entry section exists, yet one of each kind is
    // made. In the third the highest number found decides: Serial_R_4 gives four receivers and
    // Sender_HTTP_2 two senders, the upper case in the name making no difference.
    const struct {
        const char *ini;
        int receivers, senders;
    } cases[] = {
        {"[General]\nNoOfReceivers=2147483647\nNoOfSenders=-5\n[Receiver_1]\n[Receiver_2]\n[Receiver_3]\n", 3, 0},
        {"[General]\nNoOfReceivers=2000000000\nNoOfSenders=2147483647\n", 1, 1},
        // An entry known only by its serial or HTTP section counts; one between keeps its defaults.
        {"[General]\nNoOfReceivers=9\nNoOfSenders=9\n[Receiver_1]\n[Serial_R_4]\n[Sender_HTTP_2]\n", 4, 2},
        // A count below the sections held is taken as it is.
        {"[General]\nNoOfReceivers=2\nNoOfSenders=0\n[Receiver_1]\n[Receiver_2]\n[Receiver_3]\n[Sender_1]\n", 2, 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(zeltest::writeFile(file(), c.ini));
        // New for each case; a shared Store would add up the entries of earlier cases.
        Store st;
        ps::TProxyGeneral g;
        ASSERT_TRUE(ps::LoadProxyIni(file(), g, st.create())) << c.ini;
        EXPECT_EQ(ps::CountReceivers(st.list), c.receivers) << c.ini;
        EXPECT_EQ(ps::CountSenders(st.list), c.senders) << c.ini;
    }
    // Written back, the file holds what it held and the counts say so.
    ASSERT_TRUE(zeltest::writeFile(file(), cases[0].ini));
    Store st;
    ps::TProxyGeneral g;
    ASSERT_TRUE(ps::LoadProxyIni(file(), g, st.create()));
    // The entries go back over the damaged file, and the error text argument may be left out. The
    // count written comes from the list, so 2147483647 is replaced by 3.
    ASSERT_TRUE(ps::SaveProxyIni(file(), g, st.list));
    TIniFile r(file());
    EXPECT_EQ(r.ReadInteger("General", "NoOfReceivers", -1), 3);
    EXPECT_EQ(r.ReadInteger("General", "NoOfSenders", -1), 0);
    EXPECT_FALSE(r.SectionExists("Receiver_4"));
    // Three entries fit well below this size, so a save that wrote sections up to the claimed
    // count would be noticed.
    EXPECT_LT(QFileInfo(file()).size(), 8 * 1024);
}

TEST_F(ProxyIni, TheOldDefaultLogFolderReadsAsTheRealOne)
{
    // The folder older setup programs made: one name holding a backslash, in the home folder.
    const QString old = Home.path() + "/zelproxy\\Log";
    // The folder is really made, a backslash being an ordinary character in a file name here. So
    // the default is not read merely because the path is missing: the reader has to recognise this
    // folder.
    ASSERT_TRUE(QDir().mkpath(old));
    const QString other = Home.file("logs/");
    ASSERT_TRUE(QDir().mkpath(other));
    // The old folder is recognised with and without its closing slash, while another existing
    // folder is kept as it stands.
    const struct {
        QString value, read;
    } cases[] = {
        {old + "/", ps::ProxyDefaultLogDir()},
        {old, ps::ProxyDefaultLogDir()},
        {other, other},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(zeltest::writeFile(file(), ("[Log]\nLogPath=" + c.value + "\n").toUtf8()));
        Store st;
        ps::TProxyGeneral g;
        ASSERT_TRUE(ps::LoadProxyIni(file(), g, st.create()));
        EXPECT_EQ(g.LogProps.LogPath, c.read) << qPrintable(c.value);
    }
    EXPECT_EQ(ps::ProxyDefaultLogDir(), Home.path() + "/Karvento/ZelProxy/Log/");
}

TEST_F(ProxyIni, ADamagedHeaderCountReadsNoMoreThanTheFileHolds)
{
    // The count claims 2147483647 headers and two are present. A loop that trusted the count would
    // look up some two thousand million keys, hence the run under a time limit.
    ASSERT_TRUE(zeltest::writeFile(file(), "[General]\nNoOfReceivers=1\nNoOfSenders=1\n[Sender_Http_1]\n"
                                           "HttpClientAddHeaderCnt=2147483647\nHttpClientAddHeader_0=X-A: 1\n"
                                           "HttpClientAddHeader_1=X-B: 2\n"));
    struct Result {
        bool ok = false;
        QString headers;
    };
    // Shared with the worker, which may still be running when the test gives up and returns.
    auto res = std::make_shared<Result>();
    // A copy for the worker: calling file() there would use the fixture, which is gone if the
    // thread outlives the test.
    const QString name = file();
    ASSERT_TRUE(endsWithin(60000, [res, name] {
        Store st;
        ps::TProxyGeneral g;
        res->ok = ps::LoadProxyIni(name, g, st.create());
        for (const ps::TProxySettings *e : st.list)
            if (e->bSender)
                res->headers = e->HttpClient.AddHeaders;
    })) << "the read did not end";
    // Plain fields can be read here because the worker finished them before it set the atomic flag
    // that endsWithin saw.
    EXPECT_TRUE(res->ok);
    EXPECT_EQ(res->headers, "X-A: 1\nX-B: 2");
}

TEST_F(ProxyIni, SavingAThousandEntriesOfEachKindEnds)
{
    // Written anew, then over the file it made (every key found again): both stay linear.
    auto entries = std::make_shared<std::vector<ps::TProxySettings>>();
    constexpr int kEntries = 1000;
    for (int k = 1; k <= kEntries; ++k) {
        entries->push_back(fullEntry(false, k % 250));
        entries->push_back(fullEntry(true, k % 250));
    }
    // Counts the saves that reported success; both rounds have to, so a failed second save over
    // the existing file is not hidden by the first.
    auto ok = std::make_shared<std::atomic<int>>(0);
    const QString name = file();
    ASSERT_TRUE(endsWithin(60000, [entries, ok, name] {
        QList<ps::TProxySettings *> list;
        for (ps::TProxySettings &e : *entries)
            list.append(&e);
        ps::TProxyGeneral g;
        for (int round = 0; round < 2; ++round)
            if (ps::SaveProxyIni(name, g, list))
                ok->fetch_add(1);
    })) << "the saves did not end";
    EXPECT_EQ(ok->load(), 2);
    TIniFile r(file());
    EXPECT_EQ(r.ReadInteger("General", "NoOfReceivers", -1), kEntries);
    EXPECT_EQ(r.ReadInteger("General", "NoOfSenders", -1), kEntries);
    EXPECT_EQ(r.ReadString("Sender_1000", "IpAddr", ""), "10.0.0.0");
    EXPECT_EQ(r.ReadString("Serial_R_999", "Device", ""), "/dev/pts/249");
    // An entry takes three sections, its own, a serial and an HTTP one. That makes 6000 for the
    // 2000 entries, plus General and Log. A second save that added sections instead of finding
    // them again would exceed this.
    EXPECT_EQ(r.ReadSections().size(), 6 * kEntries + 2);
}

TEST_F(ProxyIni, AFileThatCannotBeWrittenIsReported)
{
    const QString dir = Home.file("ro");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(zeltest::writeFile(dir + "/p.ini", "[Log]\nLogAct=1\n"));
    // A directory in place of the file cannot be replaced.
    ps::TProxyGeneral g;
    QString err;
    // The directory itself is passed as the file name, not the p.ini inside it. An empty list is
    // enough, because the write has to fail whatever the content, and both the result and the text
    // must say so.
    EXPECT_FALSE(ps::SaveProxyIni(dir, g, {}, &err));
    EXPECT_FALSE(err.isEmpty());
}

} // namespace
