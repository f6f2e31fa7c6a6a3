// The server program's units in process: the instance choice, the settings file, and the main
// window with a stand-in page frame and clients window plugged into its registration places.
#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/clserv_mainwnd.h"
#include "platform/IniFile.h"
#include "server/mainform.h"
#include "server/srvsettings.h"
#include "server/startup.h"
#include "tests/common/clsvrtest.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zelserver;

namespace {

// ---- instance choice ----------------------------------------------------------------------

struct InstanceCase {
    const char *name;
    QStringList args;
    // The instance numbers whose lock is taken in this case.
    QSet<qint32> running;
    // A positive value is the chosen instance; a negative one is the reason for refusal: -1 for
    // too many instances, -2 for a number already running, -3 for a number out of range.
    qint32 expect;
};

TEST(ServerStartup, InstanceChoice)
{
    SetProgramProfile(profiles::Server());
    // Without a number the lowest free one is taken, so 1 and 2 running gives 3. A word after -I,
    // or nothing after it, counts as no number: "abc" with 1 running gives 2. Numbers from 1 to
    // 9998 pass; 0, -4, 9999 and 10000 give -3. The case of 9999 already running gives -2, which
    // shows that the running check comes before the range check.
    const InstanceCase cases[] = {
        {"none running", {"zelserver"}, {}, 1},
        {"next free", {"zelserver"}, {1, 2}, 3},
        {"given and running", {"zelserver", "-I", "2"}, {1, 2}, -2},
        {"lower-case option", {"zelserver", "-i", "5"}, {1, 2}, 5},
        {"highest", {"zelserver", "-I", "9998"}, {}, 9998},
        {"9999", {"zelserver", "-I", "9999"}, {}, -3},
        {"10000", {"zelserver", "-I", "10000"}, {}, -3},
        {"9999 running", {"zelserver", "-I", "9999"}, {9999}, -2},
        {"zero", {"zelserver", "-I", "0"}, {}, -3},
        {"negative", {"zelserver", "-I", "-4"}, {}, -3},
        {"word", {"zelserver", "-I", "abc"}, {1}, 2},
        {"option last", {"zelserver", "-M", "-I"}, {}, 1},
    };
    for (const InstanceCase &c : cases) {
        // The function asks through this callback whether a lock is held and passes the full lock
        // id. The fixed prefix is cut off and the rest read as a number, so the id ending in _2 is
        // looked up as 2.
        const TServerStartup r = SelectInstanceNo(c.args, [&](const QString &id) {
            return c.running.contains(id.mid(QStringLiteral("Karvento_ZelServer_").size()).toInt());
        });
        EXPECT_EQ(r.InstanceNo, c.expect) << c.name;
    }
    // Every instance locked: too many.
    EXPECT_EQ(SelectInstanceNo({"zelserver"}, [](const QString &) { return true; }).InstanceNo, -1);
}

TEST(ServerStartup, OptionsAndCommandLine)
{
    // The options are written in other letter cases than the program's usual ones to show that
    // case does not matter. The unknown word "extra" sets nothing and still has to appear in the
    // command line.
    const TServerStartup r =
        SelectInstanceNo({"/x/zelserver", "-auto", "-m", "-Ipc", "extra"}, [](const QString &) { return false; });
    EXPECT_TRUE(r.AutoStart);
    EXPECT_TRUE(r.MiniView);
    EXPECT_TRUE(r.IpcOption);
    // The arguments are joined by single spaces, program path included, with their spelling kept.
    EXPECT_EQ(r.CmdLine, QStringLiteral("/x/zelserver -auto -m -Ipc extra"));
    EXPECT_EQ(ServerLockId(17), QStringLiteral("Karvento_ZelServer_17"));
    EXPECT_EQ(StartupRefusalText(-2), QStringLiteral("Zel-Server could not be started - instance already running! "));
    EXPECT_EQ(StartupRefusalText(-1),
              QStringLiteral(
                  "Zel-Server could not be started - too many instances!\r\nNote: max. 10000 instances allowed"));
    EXPECT_EQ(StartupRefusalText(-3),
              QStringLiteral("Zel-Server could not be started - invalid instance!\r\nNote: instance 1..9999 allowed"));
    // A positive result is an instance number and not a refusal, so it has no text; an empty
    // string means that the start may go on.
    EXPECT_TRUE(StartupRefusalText(4).isEmpty());
}

// ---- settings and window ------------------------------------------------------------------

class ServerHome : public zeltest::ClSvrWindowTest<TZelServer_MainForm> {
protected:
    // Just the home and the settings are prepared here. The settings test needs no window, and the
    // tests that do need one build it after this step.
    void SetUp() override { prepareHome(profiles::Server(), 2, QStringLiteral("zelserver")); }
    void TearDown() override { DoneClSvrDefs(); }
};

TEST_F(ServerHome, SettingsDefaultsAndRoundTrip)
{
    // The read has to succeed although the test has stored no values yet; what it leaves in the
    // settings are the defaults checked below.
    ASSERT_TRUE(ReadServerSettings());
    EXPECT_EQ(ClSvrSettings.HttpDefUri, QStringLiteral("index.html"));
    EXPECT_EQ(ClSvrSettings.FtpBoundPortMin, 11000);
    EXPECT_EQ(ClSvrSettings.FtpBoundPortMax, 11050);
    EXPECT_EQ(ClSvrSettings.TFtpPort, 69);
    EXPECT_EQ(ClSvrSettings.RcvTimeOut, 1000);
    EXPECT_EQ(ClSvrSettings.MaxInactClients, 100);
    EXPECT_EQ(ClSvrSettings.FtpRoot, ConfigDir + QStringLiteral("FTP/"));
    EXPECT_EQ(ClSvrSettings.HttpUploadDirSetting,
              ConfigDir + QStringLiteral("HTTP_Upload_") + QString::number(instance) + "/");

    // A stored FtpRoot without FtpDownTo: FtpDownTo follows it.
    ASSERT_TRUE(zeltest::writeFile(IniFileName, "[General]\nFtpRoot=/srv/ftp/\nSendCR=1\nHttpPw=s3cret\n"));
    // This second read goes over settings already filled by the first, so it also shows that the
    // stored root replaces the default and that FtpDownTo is derived again.
    ASSERT_TRUE(ReadServerSettings());
    EXPECT_EQ(ClSvrSettings.FtpDownTo, QStringLiteral("/srv/ftp/"));
    EXPECT_TRUE(ClSvrSettings.SendCR);
    ClSvrSettings.TcpReconnectOnError = true;
    ASSERT_TRUE(WriteServerSettings());
    // The file carries HttpPw, so after a write the group and others must have neither read nor
    // write permission, whatever the file had when the test created it.
    const QFileDevice::Permissions perm = QFile::permissions(IniFileName);
    EXPECT_TRUE(perm.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(perm & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                         QFileDevice::WriteOther | QFileDevice::ExeOwner));
    // The value in memory is turned to the opposite of what was stored. Without this step the
    // check after the read would pass even if nothing had been read.
    ClSvrSettings.TcpReconnectOnError = false;
    ASSERT_TRUE(ReadServerSettings());
    EXPECT_TRUE(ClSvrSettings.TcpReconnectOnError);
    EXPECT_EQ(ClSvrSettings.HttpPw, QStringLiteral("s3cret"));
    // The file written by the test had the General section alone; the other three must have been
    // added by WriteServerSettings.
    TIniFile ini(IniFileName);
    for (const char *sec : {"General", "Ftp", "Test", "Serial"})
        EXPECT_TRUE(ini.SectionExists(QString::fromLatin1(sec))) << sec;
}

// The options the program's main block hands the window: -M starts it in the compact view,
// -IPC turns the IPC link on after the first show; without them neither happens.
TEST_F(ServerHome, WindowFollowsTheStartOptionsItIsHanded)
{
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "-M -IPC" : "no options");
        // Both flags are global and the first round turns them on. Cleared here, they cannot carry
        // over into the round without options and make it fail.
        ClSvrSettings.IpcAct = false;
        ClSvrSettings.IpcAutoConn = false;
        QStringList args{QStringLiteral("zelserver")};
        if (given)
            args << QStringLiteral("-M") << QStringLiteral("-IPC");
        const TServerStartup startup = SelectInstanceNo(args, [](const QString &) { return false; });
        // Another process may hold the lock of this number, so up to 50 further ones are tried.
        // The member and the program's own instance number are moved together, because lock and
        // file names go by it.
        for (int i = 0; i < 50 && SimpleIPCServerRunning(ServerLockId(instance)); ++i)
            SetInstanceNo(++instance);
        // The window is put together by hand because it has to receive the startup options of this
        // round. The log and wait forms are created before it, as the window works with them.
        log = new TLog_Form(nullptr);
        wait = new TWait_Form(nullptr);
        form = new TZelServer_MainForm(ClSvrSettings, startup, nullptr);
        showWindow();
        EXPECT_EQ(form->MiniViewActive, given);
        // The first-show timer stops itself when it has run.
        ASSERT_TRUE(zeltest::waitFor([&] { return !form->Show_Timer->isActive(); }));
        // The IPC flags are read after the timer has stopped, since the option takes effect in
        // that timer and not in the constructor.
        EXPECT_EQ(ClSvrSettings.IpcAct, given);
        EXPECT_EQ(ClSvrSettings.IpcAutoConn, given);
        // The window is closed in each round so that the next one can be built in its place, with
        // the same log and wait members.
        closeWindow();
        form = nullptr;
    }
}

// A page frame and a clients window standing in for the engine's, counting what the window
// calls on them.
extern int g_pageDones;
// The counter is declared ahead of this struct because the destructor writes to it, while its
// definition follows further down.
struct FakePage : TClSvrPageFrame {
    // The window frees its frames when it closes: the count is kept past the frame.
    ~FakePage() override { g_pageDones = dones; }
    // It is created without a parent. The window places it in the page's tab sheet and so becomes
    // its owner through Qt's parent relation, which is why the frame does not delete it.
    QWidget *w = new QWidget;
    int inits = 0, dones = 0;
    bool running = false;
    bool autoLabel = false;
    QWidget *FrameWidget() override { return w; }
    void InitFrame() override { ++inits; }
    void DoneFrame() override { ++dones; }
    void SetRunning(bool a) override { running = a; }
    bool IsRunning() const override { return running; }
    void SetAutoLabel(bool g) override { autoLabel = g; }
};
// Set by the registered factory and owned by the window: the pointer is dead once the window has
// closed, so tests and teardown clear it.
FakePage *g_page = nullptr;
int g_pageDones = 0;

// A service page whose start cannot serve (its port taken): it stays stopped.
struct RefusingPage : FakePage {
    // The request is accepted without an error; the caller can learn of the failure just by asking
    // IsRunning afterwards.
    void SetRunning(bool) override { running = false; }
};

struct FakeClients : TClSvrClientsWindow {
    QWidget win;
    QList<qint32> added;
    QWidget *Window() override { return &win; }
    void ShowClients() override { win.show(); }
    void RefreshClients() override {}
    // The indexes are recorded in order of arrival, so a test can check both which nodes were
    // announced and that no others were.
    void AddClientNode(PClientListEntry, qint32 Index) override { added << Index; }
};
FakeClients *g_clients = nullptr;

class ServerWindow : public ServerHome {
protected:
    void SetUp() override
    {
        // The base comes first because it sets the path of the ini file written next. That file in
        // turn has to be there before the window is created and reads it.
        ServerHome::SetUp();
        zeltest::writeFile(ClSvrSettings.ClSvrIniFile,
                           QStringLiteral("[General]\nIpPort=%1\nAutoAyt=1\n").arg(zeltest::freePort()).toUtf8());
        RegisterClSvrPage(pgAyt, [](QWidget *, PClSvrPreProcessor, TClSvrSettings &) {
            g_page = new FakePage;
            return g_page;
        });
        // The fake keep-alive page stands in for the real one; the message list stays out; the
        // web server's page is one that cannot start.
        m_saved[pgHttp] = FindClSvrPage(pgHttp);
        // The factory saved above is replaced here and put back by TearDown, so that other tests
        // in the same executable find the page they expect.
        RegisterClSvrPage(pgHttp, [](QWidget *, PClSvrPreProcessor, TClSvrSettings &) { return new RefusingPage; });
        for (TClSvrPage p : {pgList}) {
            m_saved[p] = FindClSvrPage(p);
            // An empty factory stands for no page at all: the window then reports a null frame for
            // it.
            RegisterClSvrPage(p, {});
        }
        RegisterClSvrClientsWindow([](QWidget *) {
            g_clients = new FakeClients;
            return g_clients;
        });
        // Another test beside this one may hold the number: take the next free one.
        for (int i = 0; i < 50 && SimpleIPCServerRunning(ServerLockId(instance)); ++i)
            SetInstanceNo(++instance);
        // The window takes the lock of its instance number when it is created, so the number has
        // to be settled before this call.
        createWindow();
        showWindow();
    }
    void TearDown() override
    {
        // The window goes first, while the objects behind its frames are still valid; the
        // registrations are changed back after that, and the two pointers, stale by then, are
        // cleared before the base ends the settings.
        closeWindow();
        RegisterClSvrPage(pgAyt, {});
        for (TClSvrPage p : {pgList, pgHttp})
            RegisterClSvrPage(p, m_saved[p]);
        RegisterClSvrClientsWindow({});
        g_page = nullptr;
        g_clients = nullptr;
        ServerHome::TearDown();
    }
    // Calls the handler directly instead of posting a message, so the effect can be checked on the
    // next line without running the event loop.
    void action(WPARAM code, LPARAM param) { form->HandleActionMessage(code, param); }
    // Indexed by page. The slots for pgList and pgHttp are filled in SetUp and are the ones
    // restored; pgAyt is simply cleared.
    TClSvrPageFactory m_saved[pgCount];
};

TEST_F(ServerWindow, PlugsInTheRegisteredPageAndHoldsTheLock)
{
    ASSERT_NE(g_page, nullptr);
    EXPECT_EQ(g_page->inits, 1);
    EXPECT_EQ(g_page->w->parentWidget(), form->TabSheet_Ayt);
    EXPECT_TRUE(g_page->autoLabel); // AutoAyt
    EXPECT_EQ(form->PageFrame(pgAyt), g_page);
    EXPECT_EQ(form->PageFrame(pgList), nullptr);
    // The lock is visible from outside while the window lives; the same question after the close
    // has to be answered with no.
    EXPECT_TRUE(SimpleIPCServerRunning(ServerLockId(instance)));
    // The window's AYT switch goes through the frame.
    form->ToggleAyt();
    EXPECT_TRUE(g_page->running);
    // The value -1 cannot come from the frame. A 1 afterwards therefore means that the frame was
    // destroyed in this close after one DoneFrame call; 0 would mean freed without being ended,
    // and 2 ended twice.
    g_pageDones = -1;
    form->close();
    // The close ended the frame once and freed it; the window holds it no more.
    EXPECT_EQ(g_pageDones, 1);
    EXPECT_EQ(form->PageFrame(pgAyt), nullptr);
    g_page = nullptr;
    EXPECT_FALSE(SimpleIPCServerRunning(ServerLockId(instance)));
}

TEST_F(ServerWindow, AServicePageThatCannotStartLeavesTheServerOff)
{
    // A start that cannot serve is a failed start: Connect goes back to off, no start time.
    form->SetProtocol(protHttp);
    ASSERT_NE(form->PageFrame(pgHttp), nullptr);
    // The click goes the whole way of a user's connect. The window has to ask the page whether it
    // really runs, as the refusing page reports no error of its own.
    form->Connect_TBClick();
    EXPECT_FALSE(form->PageFrame(pgHttp)->IsRunning());
    EXPECT_EQ(GetTag(form->Connect_TB), 0);
}

TEST_F(ServerWindow, ActionCodes)
{
    action(3, 1);
    EXPECT_TRUE(form->Error_Led->LedOn());
    // A parameter of 7 leaves the lamp lit after the 1; the 0 that follows puts it out.
    action(3, 7);
    EXPECT_TRUE(form->Error_Led->LedOn());
    action(3, 0);
    EXPECT_FALSE(form->Error_Led->LedOn());

    form->ShowClientsWindow(true);
    ASSERT_NE(g_clients, nullptr);
    EXPECT_EQ(GetTag(form->Clients_TB), 1);
    // A bare record without a connection is enough, since the action passes no more than the
    // position in the list. With one record in it, index 0 is valid and 1 is the first beyond the
    // end.
    auto *c = new TClientListEntry;
    InitClientListEntry(c);
    ClientList.Add(c);
    action(16, 1); // beyond the list: nothing
    action(16, 0);
    // The single element shows both that index 0 was handed on and that the earlier call with 1
    // was dropped.
    EXPECT_EQ(g_clients->added, QList<qint32>{0});
    form->ShowClientsWindow(false);
    EXPECT_EQ(GetTag(form->Clients_TB), 0);
}

TEST_F(ServerWindow, CountersAndSerialLabels)
{
    // With the data rate off, the labels show totals: 1234567 bytes are written with dots between
    // the groups of three digits, and the heading names bytes as the unit.
    ClSvrSettings.Datarate = false;
    form->ReceivedTotal = 1234567;
    form->UpdateDataCounters();
    EXPECT_EQ(form->RcvdData_Label->Caption(), QStringLiteral("1.234.567"));
    EXPECT_EQ(form->Data_Label->Caption(), QStringLiteral("Data [bytes]"));

    SerialSettings.Device = QStringLiteral("/dev/ttyUSB0");
    form->SetProtocol(protSerial);
    form->UpdateStatus();
    EXPECT_EQ(form->Prot_Label->Caption(), QStringLiteral("COM"));
    // The label shows the last part of the device path, so /dev/ttyUSB0 becomes ttyUSB0. A serial
    // line has no address to bind to, hence the empty bind label and the dark lamp.
    EXPECT_EQ(form->IpPort_Label->Caption(), QStringLiteral("ttyUSB0"));
    EXPECT_FALSE(form->Bind_Led->LedOn());
    EXPECT_TRUE(form->BindAddr_Label->Caption().isEmpty());
    EXPECT_FALSE(form->Connect_Led->LedOn());
    form->SetProtocol(protTcp);
    form->UpdateStatus();
    EXPECT_EQ(form->Prot_Label->Caption(), QStringLiteral("TCP"));
}

TEST_F(ServerWindow, LogPanelFollowsTheLogButton)
{
    ASSERT_NE(Log_Form, nullptr);
    form->resize(700, 533);
    form->ShowLogWindow(true);
    Log_Form->DockLogWindow(true);
    form->ArrangeLogPanel();
    // isVisibleTo asks whether the panel would show if the form did, so the result does not depend
    // on the state of the window itself.
    EXPECT_TRUE(form->Log_Panel->isVisibleTo(form));
    EXPECT_EQ(Log_Form->parentWidget(), form->Log_Panel);
    form->ShowLogWindow(false);
    form->ArrangeLogPanel();
    EXPECT_FALSE(form->Log_Panel->isVisibleTo(form));
}

TEST_F(ServerWindow, EdgePanelsResizeTheWindow)
{
    // The geometry is fixed and the pending events are run before it is read, so that before holds
    // the settled values and the differences below come from the drags alone.
    form->setGeometry(100, 100, 700, 500);
    QCoreApplication::processEvents();
    const QRect before = form->geometry();
    // Press, move with the button held, and release are sent straight to the panel, so the resize
    // is done when the lambda returns. Each event carries a local and a global position that fit
    // together, both shifted by dx for the move and the release.
    auto drag = [](QWidget *w, int dx) {
        const QPoint g = w->mapToGlobal(QPoint(1, 5));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 5), QPointF(g), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(1 + dx, 5), QPointF(g + QPoint(dx, 0)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1 + dx, 5), QPointF(g + QPoint(dx, 0)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    };
    drag(form->RR_Panel, 50);
    EXPECT_EQ(form->geometry().width(), before.width() + 50);
    const QRect mid = form->geometry();
    // Dragging the left edge moves it and keeps the right edge in place: with left 100 and width
    // 750 after the first drag, 20 pixels to the right give left 120 and width 730.
    drag(form->RL_Panel, 20);
    EXPECT_EQ(form->geometry().left(), mid.left() + 20);
    EXPECT_EQ(form->geometry().width(), mid.width() - 20);
}

TEST_F(ServerWindow, CompactViewAndHeader)
{
    SetMiniView(true);
    EXPECT_TRUE(form->MiniViewActive);
    EXPECT_FALSE(form->Top_Panel->isVisible());
    // The compact window is the header alone: no empty room below or above it.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(form->height(), form->IpMain_Panel->height());
    EXPECT_EQ(form->IpMain_Panel->mapTo(form, QPoint(0, 0)).y(), 0);
    EXPECT_EQ(form->Min_TB->toolTip(), QStringLiteral("Compact View"));
    SetHeaderMinimized(true);
    EXPECT_TRUE(form->HeaderMinimized);
    // The minimized header has a fixed height of 34 pixels, given here as its two parts.
    EXPECT_EQ(form->IpMain_Panel->height(), 4 + 30);
    SetHeaderMinimized(false);
    SetMiniView(false);
    EXPECT_FALSE(form->MiniViewActive);
    EXPECT_TRUE(form->Top_Panel->isVisible());
    // Leaving the compact view has to bring the edge panel back to its width of 3 pixels, or the
    // window could no longer be resized by dragging that side.
    EXPECT_EQ(form->RL_Panel->width(), 3);
}

} // namespace

namespace {

TEST_F(ServerWindow, ResetReplacesTheServerObject)
{
    form->DoConnect();
    ASSERT_TRUE(zeltest::waitFor([&] { return form->IsServerActive(); }));
    EXPECT_EQ(GetTag(form->Connect_TB), 1);
    // The call returns before the reset is complete, since the old server object first has to
    // report its end. The checks below therefore wait for the log line that marks the replacement.
    form->Reset_TBClick();
    // Stopped, then (on its "disconnected" event) replaced by a new object that is not opened.
    auto logged = [&](const QString &text) {
        // The log is read through its model, and lines are compared by their end so that text in
        // front of the message does not matter.
        TLogListModel *m = Log_Form->LogList->LogModel();
        for (qsizetype i = 0; i < m->Count(); ++i)
            if (m->Line(i).endsWith(text))
                return true;
        return false;
    };
    ASSERT_TRUE(zeltest::waitFor([&] { return logged(QStringLiteral("[inf] TCP-Server Reset")); }));
    ASSERT_NE(form->ServerObject(), nullptr);
    EXPECT_FALSE(form->IsServerActive());
    EXPECT_EQ(GetTag(form->Connect_TB), 0);
    // The wait form has to disappear by itself; left open, it would cover the window after a reset
    // that succeeded.
    EXPECT_TRUE(zeltest::waitFor([&] { return !IsWaitFormShown(); }));
    // Connecting again opens the new one.
    form->DoConnect();
    // Becoming active once more proves that the new object is usable and that the reset left no
    // state behind that blocks a connect.
    EXPECT_TRUE(zeltest::waitFor([&] { return form->IsServerActive(); }));
}

} // namespace
