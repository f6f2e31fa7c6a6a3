// The client program's units in process: the instance choice with the client's lock ids and
// messages, the client's action codes, the main window with a stand-in page, and the
// settings window (the multicast check, what Cancel keeps).
#include "client/clsettings.h"
#include "client/frm_settings.h"
#include "client/mainform.h"
#include "client/startup.h"
#include "controls/BevelLabel.h"
#include "controls/CanvasPanelEx.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainwnd.h"
#include "tests/common/clsvrtest.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTcpServer>
#include "controls/ctrltypes.h"
#include "controls/LedLabel.h"
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelclient;

namespace {

// The profile is set before anything else because the lock ids, refusal texts and message numbers
// expected below are the client's own.
TEST(ClientStartup, InstanceChoiceAndMessages)
{
    SetProgramProfile(profiles::Client());
    // Here running holds the instance numbers that count as taken. The expect field is either the
    // chosen instance or a refusal: -2 for an instance already running, -3 for a number outside
    // the range.
    struct Case {
        QStringList args;
        QSet<qint32> running;
        qint32 expect;
    };
    // Without -I the first free number is taken, so with 1 and 3 running the choice is 2. An
    // explicit number is not replaced by another one: 7 while 7 runs gives -2. The values 0 and -1
    // are numbers out of range and give -3, whereas "word" or a missing value is treated as if no
    // instance was asked for and gives 1.
    const Case cases[] = {
        {{"zelclient"}, {}, 1},
        {{"zelclient"}, {1, 3}, 2},
        {{"zelclient", "-I", "5"}, {}, 5},
        {{"zelclient", "-I", "7"}, {7}, -2},
        {{"zelclient", "-I", "9998"}, {}, 9998},
        {{"zelclient", "-I", "9999"}, {}, -3},
        {{"zelclient", "-I", "0"}, {}, -3},
        {{"zelclient", "-I", "-1"}, {}, -3},
        {{"zelclient", "-I", "word"}, {}, 1},
        {{"zelclient", "-I"}, {}, 1},
    };
    for (const Case &c : cases) {
        // Stands in for the real lock check and returns true for an instance that is taken. The
        // prefix is 19 characters long, so mid(19) of "Karvento_ZelClient_3" leaves "3".
        const TClSvrStartup r = SelectClSvrInstance(c.args, [&](const QString &id) {
            EXPECT_TRUE(id.startsWith(QStringLiteral("Karvento_ZelClient_"))) << id.toStdString();
            return c.running.contains(id.mid(19).toInt());
        });
        EXPECT_EQ(r.InstanceNo, c.expect) << c.args.join(' ').toStdString();
    }
    // The lower-case -i must work like -I. The check answers false for any id, so 4 is free and
    // the other two switches can be read from the same result.
    const TClSvrStartup o =
        SelectClSvrInstance({"zelclient", "-i", "4", "-m", "-auto"}, [](const QString &) { return false; });
    EXPECT_EQ(o.InstanceNo, 4);
    EXPECT_TRUE(o.MiniView);
    EXPECT_TRUE(o.AutoStart);
    EXPECT_EQ(ClSvrRefusalText(-2), QStringLiteral("Zel-Client could not be started - instance already running! "));
    EXPECT_EQ(ClSvrRefusalText(-3),
              QStringLiteral("Zel-Client could not be started - invalid instance!\r\nNote: instance 1..9999 allowed"));
    // The shared pieces post the client's numbers.
    EXPECT_EQ(ProgramProfile().MsgAction, 0xA611u);
    EXPECT_EQ(ProgramProfile().MsgSingle, 0xA613u);
    EXPECT_EQ(ProgramProfile().ActRecordingStop, 18);
    EXPECT_EQ(ProgramProfile().ActIpcReceived, 15);
    EXPECT_EQ(ProgramProfile().ActIpcForwarded, 16);
    EXPECT_EQ(ProgramProfile().ActIpcLastMsg, 17);
}

// A stand-in page frame that counts what the window asks of it.
class FakePage : public QWidget, public TClSvrPageFrame {
public:
    // The counters show how often the window called the frame. The list of codes keeps each action
    // in the order it arrived.
    int inits = 0, dones = 0;
    bool running = false;
    QList<WPARAM> codes;
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override { ++inits; }
    void DoneFrame() override { ++dones; }
    void SetRunning(bool a) override { running = a; }
    bool IsRunning() const override { return running; }
    bool HandleAction(WPARAM c, LPARAM) override
    {
        codes << c;
        return false;
    }
};
// Set by the page factory in start() while the window is being built, and nulled in TearDown so
// that a test cannot see the page of the one before. The pointer does not own the page.
FakePage *g_http = nullptr;

// Fixture for the tests that need the real main window. Each test calls start() with the text of
// its settings file; TearDown undoes what start() changed in the process.
class ClientWindow : public zeltest::ClSvrWindowTest<TZelServer_MainForm> {
protected:
    // Made after the main window, which it takes as its first argument, and deleted in TearDown
    // while that window is being closed.
    TSettings_Form *settings = nullptr;
    TClSvrPageFactory m_realHttp;
    // Stays false if start() leaves early at its ASSERT. TearDown then does not register the still
    // empty m_realHttp over the real factory.
    bool m_httpReplaced = false;

    void start(const QByteArray &clsvr)
    {
        prepareHome(profiles::Client(), 1, QStringLiteral("ZelClient"));
        ASSERT_TRUE(zeltest::writeFile(ClSvrSettings.ClSvrIniFile, clsvr));
        // The program's own HTTP page comes back after the test (other suites of this process
        // place the real one).
        m_realHttp = FindClSvrPage(pgHttp);
        m_httpReplaced = true;
        // Replaces the factory for the HTTP page in a table shared by the whole process, which is
        // why TearDown has to put the old one back.
        RegisterClSvrPage(pgHttp, [](QWidget *, PClSvrPreProcessor, TClSvrSettings &) {
            g_http = new FakePage;
            return g_http;
        });
        createWindow();
        settings = new TSettings_Form(form, form->Settings());
        showWindow();
    }
    // The settings window is deleted inside closeWindow's callback, not after it. The factory is
    // restored even if a test failed, and the shared definitions are released last, when the
    // windows no longer need them.
    void TearDown() override
    {
        closeWindow([&] { delete settings; });
        if (m_httpReplaced)
            RegisterClSvrPage(pgHttp, m_realHttp);
        g_http = nullptr;
        DoneClSvrDefs();
    }
    // Opens the settings window from the main window; Act runs on the shown dialog.
    void withSettings(const std::function<void(TSettings_Form *)> &Act)
    {
        bool ran = false;
        // Queued before the dialog opens, so that it runs in the dialog's own event loop.
        // Capturing by reference works because this function is still waiting in OpenSettings() at
        // that moment.
        QTimer::singleShot(0, form, [&] {
            // A failed ASSERT leaves just this lambda. The flag ran then stays false, and the
            // check after OpenSettings() reports that Act was not run.
            ASSERT_TRUE(zeltest::waitFor([&] { return settings->isVisible(); }));
            Act(settings);
            ran = true;
        });
        form->OpenSettings();
        EXPECT_TRUE(ran);
    }
};

TEST_F(ClientWindow, PlacesTheRegisteredHttpPageAndShowsItForHttp)
{
    start("[General]\nIpProtocol=2\nIniTab=3\n");
    // Also ends the test if start() gave up early, since an ASSERT in a helper returns from the
    // helper and not from the test.
    ASSERT_NE(g_http, nullptr);
    EXPECT_EQ(g_http->inits, 1);
    EXPECT_EQ(form->PageFrame(pgHttp), g_http);
    // The file asks for tab 3, but protocol 2 brings up the HTTP page at index 6: for HTTP the
    // protocol decides and the saved tab does not. Under TCP the saved tab is used, as the next
    // test shows.
    EXPECT_EQ(form->Msg_PageControl->currentIndex(), 6);
    EXPECT_FALSE(form->Msg_PageControl->isTabVisible(0));
    // The registered sending pages are placed too.
    EXPECT_NE(form->PageFrame(pgSingleMsg), nullptr);
    form->UpdateStatus();
    // With HTTP chosen the toolbar's connect button is disabled and the header shows no address.
    EXPECT_FALSE(form->Connect_TB->isEnabled());
    EXPECT_TRUE(form->IpAddr_Label->Caption().isEmpty());
    // The frames see every action code; the client's recording code is 18.
    form->HandleActionMessage(18, 0);
    EXPECT_TRUE(g_http->codes.contains(18));
}

TEST_F(ClientWindow, TcpShowsTheSavedPageAndTheSingleEntry)
{
    start("[General]\nIpProtocol=1\nIniTab=3\n");
    EXPECT_EQ(form->Msg_PageControl->currentIndex(), 3);
    EXPECT_EQ(form->Prot_Label->Caption(), QStringLiteral("TCP"));
    // The list is reached through a guard that lives to the end of the test. Its single entry must
    // be the very object the window returns from PeerEntry(), with id 0.
    TThreadList<PClientListEntry>::Guard g(ClientList);
    ASSERT_EQ(g->size(), 1);
    EXPECT_EQ(g->at(0), form->PeerEntry());
    EXPECT_EQ(g->at(0)->ClientId, 0);
}

TEST_F(ClientWindow, CloseWithoutAConnectionObjectCountsAsDisconnected)
{
    start("[General]\nIpProtocol=1\n");
    // Removing the connection object first leaves CloseConnection() nothing that could report a
    // disconnect later, so it has to mark the window as disconnected itself.
    form->FreeConnection();
    form->CloseConnection(true);
    EXPECT_TRUE(form->Disconnected());
}

TEST_F(ClientWindow, MulticastAddressIsTakenOnlyInsideTheMulticastRange)
{
    start("[General]\nIpProtocol=0\n");
    const qint32 before = ClSvrSettings.McastIp;
    struct Case {
        const char *addr;
        const char *stored;
    };
    const Case cases[] = {{"230.1.2.3", "230.1.2.3"},
                          {"240.0.0.1", "230.1.2.3"},
                          {"223.255.255.255", "230.1.2.3"},
                          {"239.255.255.255", "239.255.255.255"}};
    EXPECT_EQ(LongIntToIp(before), QStringLiteral("224.0.0.0"));
    for (const Case &c : cases) {
        withSettings([&](TSettings_Form *s) {
            EXPECT_EQ(s->Protocol_ComboBox->currentData().toInt(), 0);
            // The click toggles the box, so it has to start unchecked for the address fields to
            // become enabled.
            QTest::mouseClick(s->MultiCast_CB, Qt::LeftButton);
            EXPECT_TRUE(s->McastIp_Frame->Ip1_Edit->isEnabled());
            s->McastIp_Frame->SetIpAddr(QString::fromLatin1(c.addr));
            QTest::mouseClick(s->Ok_BitBtn, Qt::LeftButton);
        });
        EXPECT_EQ(LongIntToIp(ClSvrSettings.McastIp), QString::fromLatin1(c.stored)) << c.addr;
        // Clears the stored choice so that the next case opens the dialog with the box unchecked
        // again.
        ClSvrSettings.Multicast = false;
    }
}

// The settings window asks its main window whether TLS started: without it HTTPS is neither
// offered nor kept.
TEST_F(ClientWindow, WithoutTlsTheSettingsWindowOffersNoHttps)
{
    start("[General]\nIpProtocol=2\n");
    for (const bool tls : {true, false}) {
        form->TlsAvailable = tls;
        // Set again for both passes, so that the second one starts with HTTPS wanted and shows
        // that it is dropped when TLS is missing.
        form->Settings().Https = true;
        withSettings([&](TSettings_Form *s) {
            EXPECT_EQ(s->Https_CB->isEnabled(), tls);
            EXPECT_EQ(s->Https_CB->isChecked(), tls);
            // OK is pressed without touching the box. What is stored afterwards therefore comes
            // from how the dialog was filled.
            QTest::mouseClick(s->Ok_BitBtn, Qt::LeftButton);
        });
        EXPECT_EQ(form->Settings().Https, tls);
    }
}

TEST_F(ClientWindow, CancelKeepsTheTimeoutButNotTheOtherEdits)
{
    start("[General]\nIpProtocol=2\nName=Before\n");
    withSettings([&](TSettings_Form *s) {
        EXPECT_EQ(s->Name_Edit->text(), QStringLiteral("Before"));
        // The timeout takes effect even though Cancel follows, so 17 is stored. The name and the
        // reconnect time, edited in the same way, keep "Before" and 0.
        s->HttpTimeout_SE->setValue(17);
        s->Name_Edit->setText(QStringLiteral("After"));
        s->Reconnect_SpinEdit->setValue(30);
        QTest::mouseClick(s->Cancel_BitBtn, Qt::LeftButton);
    });
    EXPECT_EQ(ClSvrSettings.HttpTimeout, 17);
    EXPECT_EQ(ClSvrSettings.Name, QStringLiteral("Before"));
    EXPECT_EQ(ClSvrSettings.ReconnectTime, 0);
    // An emptied name shows the default and is filled in at the next show.
    withSettings([&](TSettings_Form *s) {
        // An empty name is accepted by OK. The main window's label then shows Zel_Client_ followed
        // by the instance number, and the edit field holds the same text when the dialog is opened
        // again.
        s->Name_Edit->clear();
        QTest::mouseClick(s->Ok_BitBtn, Qt::LeftButton);
    });
    EXPECT_EQ(form->Name_Label->Caption(), QStringLiteral("Zel_Client_") + QString::number(instance));
    withSettings([&](TSettings_Form *s) {
        EXPECT_EQ(s->Name_Edit->text(), QStringLiteral("Zel_Client_") + QString::number(instance));
        // The root of the tree shows the Client page.
        s->Set_VST->setCurrentItem(s->Set_VST->topLevelItem(0));
        EXPECT_EQ(s->Settings_PageControl->currentIndex(), 0);
        QTest::mouseClick(s->Cancel_BitBtn, Qt::LeftButton);
    });
    // OK wrote the client file owner-only.
    const QFileDevice::Permissions perm = QFile::permissions(IniFileName);
    EXPECT_TRUE(perm & QFileDevice::ReadOwner);
    EXPECT_FALSE(perm &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

TEST_F(ClientWindow, UdpErrorArmsTheReconnectOnlyWithDisconnectOnError)
{
    start(QStringLiteral("[General]\nIpProtocol=0\nIpPort=%1\n").arg(zeltest::freePort()).toUtf8());
    // In seconds: the timer's interval checked below is 5000 milliseconds.
    ClSvrSettings.ReconnectTime = 5;
    // The pass with true has to come last, because the check of the reconnect light after the loop
    // relies on UdpDisconnect still being set.
    for (const bool stop : {false, true}) {
        ClSvrSettings.UdpDisconnect = stop;
        form->ToggleConnection();
        ASSERT_TRUE(zeltest::waitFor([&] { return form->IsServerActive(); }));
        // The error is handed to the window directly, so no real socket fault is needed. The short
        // wait that follows lets queued work run before the lights and the timer are read.
        form->OnClientEvent(form->ConnectionObject(), ceError, 0, 0, 0);
        QTest::qWait(200);
        EXPECT_TRUE(form->Error_Led->LedOn()) << stop;
        EXPECT_EQ(form->Reconnect_Timer->isActive(), stop) << stop;
        if (stop) {
            EXPECT_EQ(form->Reconnect_Timer->interval(), 5000);
        }
        // Stopped before the disconnect, so that a reconnect cannot start while the test waits for
        // the connection to go down or in the next pass.
        form->Reconnect_Timer->stop();
        form->ToggleConnection();
        ASSERT_TRUE(zeltest::waitFor([&] { return !form->IsServerActive(); }));
    }
    form->UpdateStatus();
    // The timer was stopped in the loop, so the light is expected from the settings and not from a
    // running timer.
    EXPECT_TRUE(form->Reconn_Led->LedOn());
}

// The header's time is the time a connection came up: a refused connect leaves it empty and
// shows on the error light; a connect that succeeds sets it.
TEST_F(ClientWindow, RefusedConnectShowsOnTheErrorLightAndSetsNoTime)
{
    // Bound and not listening: every connect to its port is refused.
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(closed, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // Port 0 in the zeroed address lets the system pick a free port, and getsockname() then tells
    // which. The socket stays open until the end of the test, so another program cannot take the
    // port and start listening on it.
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr *>(&sa), &len), 0);
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    struct TCase {
        const char *name;
        quint16 port;
        bool refused;
    };
    // The port from getsockname() is in network byte order and has to be converted, while
    // serverPort() already returns it in host order. The refused case runs first so that the
    // second one starts with the error light on.
    const TCase cases[] = {{"refused", ntohs(sa.sin_port), true}, {"accepted", peer.serverPort(), false}};
    start(QStringLiteral("[General]\nIpProtocol=1\nIpPort=%1\n").arg(cases[0].port).toUtf8());
    ClSvrSettings.ReconnectTime = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The port is changed in memory and the protocol is chosen again before each connect; the
        // settings file keeps the first port.
        ClSvrSettings.IpPort = c.port;
        form->SetProtocol(protTcp);
        form->ToggleConnection();
        if (c.refused) {
            // The button's tag going back to 0 marks the end of the failed attempt.
            ASSERT_TRUE(zeltest::waitFor([&] { return GetTag(form->Connect_TB) == 0; }));
            QTest::qWait(200);
            EXPECT_TRUE(form->Error_Led->LedOn());
            EXPECT_TRUE(form->StartTime_Label->Caption().isEmpty()) << form->StartTime_Label->Caption().toStdString();
        } else {
            ASSERT_TRUE(peer.waitForNewConnection(10000));
            ASSERT_TRUE(zeltest::waitFor([&] { return !form->StartTime_Label->Caption().isEmpty(); }));
            // The light was on after the refused case, so this also shows that a good connection
            // puts it out.
            EXPECT_FALSE(form->Error_Led->LedOn());
            form->ToggleConnection();
            ASSERT_TRUE(zeltest::waitFor([&] { return !form->IsServerActive(); }));
        }
    }
    ::close(closed);
}

TEST_F(ClientWindow, ConnectionTheUserClosedIsNotReconnected)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    start(QStringLiteral("[General]\nIpProtocol=1\nIpPort=%1\n").arg(peer.serverPort()).toUtf8());
    // One second, so that a reconnect would come well within the wait of 2500 milliseconds below.
    ClSvrSettings.ReconnectTime = 1;
    form->ToggleConnection();
    ASSERT_TRUE(zeltest::waitFor([&] { return form->IsServerActive(); }));
    ASSERT_TRUE(peer.waitForNewConnection(10000));
    // The second toggle is the user's own disconnect. Unlike an error or a loss of the peer, it
    // must not arm the reconnect timer.
    form->ToggleConnection();
    ASSERT_TRUE(zeltest::waitFor([&] { return !form->IsServerActive(); }));
    QTest::qWait(2500);
    EXPECT_FALSE(form->Reconnect_Timer->isActive());
    EXPECT_FALSE(form->IsServerActive());
    EXPECT_EQ(GetTag(form->Connect_TB), 0);
}

} // namespace
