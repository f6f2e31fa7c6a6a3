// The server's settings window in process: what OK writes back (the port cut to 65535, a
// multicast address only inside its range, a chosen directory with its final "/"), what it
// refuses ("enter a valid Port"), what Cancel leaves alone, the enabling rules, and the INI
// files written from the settings afterwards, and what it asks of the main window it belongs to
// (whether TLS started). Also the name rules of the TFTP page and the
// password comparison of the FTP page.
#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_httpset.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"
#include "platform/IniFile.h"
#include "server/fr_ftpserver.h"
#include "server/fr_trivftpserver.h"
#include "server/frm_settings.h"
#include "engine/ui/fr_preprocset.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include "server/mainform.h"
#include "server/srvsettings.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zelserver;

namespace {

// Drives the real settings dialog in process and checks what it leaves in memory and on disk. The
// fixture gives each test a home and instance number, loads the settings and opens the dialog on
// the program-wide ClSvrSettings; a test then picks a protocol, edits controls, presses OK or
// Cancel and compares. Where a test drives the dialog directly, it calls the write functions
// itself before reading an INI file back. Message boxes and directory choosers are answered by
// program-wide hooks, which TearDown removes again. Tests of the main window drop the fixture's
// dialog first and answer the one the window opens from a timer.
class SettingsWindow : public ::testing::Test {
protected:
    zeltest::TempHome home;
    // Lies between 5000 and 8999, so test processes running side by side rarely meet on one INI
    // file name: pid 12345 gives 5000 + 345 = 5345.
    qint32 instance = 5000 + qint32(::getpid() % 4000);
    // Owned here, as the dialog has no parent. A test that deletes it early must set it to
    // nullptr, because TearDown deletes it again.
    TSettings_Form *form = nullptr;
    // Texts of the message boxes in the order they came up. Tests compare the whole list, so an
    // unexpected extra message fails them too.
    QStringList messages;

    // The order matters: the profile and instance number come first, the INI name is built from
    // ConfigDir, and the settings are read before the dialog is built from them.
    void SetUp() override
    {
        SetProgramProfile(profiles::Server());
        ClSvrSettings.ProgramKind = 2;
        SetInstanceNo(instance);
        ConfigDir = GetConfigDir();
        QDir().mkpath(ConfigDir);
        SetRegKeyOverride(QString());
        IniFileName = ConfigDir + QStringLiteral("zelserver_") + QString::number(instance) + QStringLiteral(".ini");
        InitClSvrDefs();
        ASSERT_TRUE(ReadServerSettings());
        ASSERT_TRUE(ReadClSvrSettings());
        // Answers each message box at once, since nobody is there to click it. The hook captures
        // the fixture, so it must not outlive it.
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            messages << d.MessageText();
            return 1;
        });
        open();
    }
    void TearDown() override
    {
        // The dialog goes while the hooks are still set and before the definitions are torn down,
        // because it refers to ClSvrSettings.
        delete form;
        TMsgDlg::SetAnswerHook({});
        SetFileDialogHook({});
        DoneClSvrDefs();
    }
    void open()
    {
        // Builds a new dialog, so a test that changed ClSvrSettings calls this again to get
        // controls loaded from the new values.
        delete form;
        form = new TSettings_Form(ClSvrSettings, nullptr);
        form->show();
        ASSERT_TRUE(zeltest::waitFor([&] { return form->isVisible(); }));
    }
    void choose(qint32 protocol)
    {
        // Looks the protocol up by the item's data, not its position. A protocol missing from the
        // list gives -1, which clears the selection.
        form->Protocol_ComboBox->setCurrentIndex(form->Protocol_ComboBox->findData(protocol));
    }
    bool ok()
    {
        // True only if the dialog was accepted and has closed; a refused OK leaves it visible.
        // Calling the handler directly needs no event loop.
        form->Ok_BitBtnClick();
        return form->result() == QDialog::Accepted && !form->isVisible();
    }
    // Answer runs on the settings dialog of Owner once the dialog shows (modally, after a
    // call that opens it).
    void answerDialog(QWidget *Owner, std::function<void(TSettings_Form *)> Answer)
    {
        // The caller is about to block in the dialog's own event loop, where this timer still
        // fires. As a child of Owner it goes with Owner if no dialog ever shows.
        auto *poll = new QTimer(Owner);
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, Owner, Answer] {
            auto *d = Owner->findChild<TSettings_Form *>(QString(), Qt::FindDirectChildrenOnly);
            if (!d || !d->isVisible())
                return;
            // Stopped before Answer runs: Answer may process events, and another timeout would
            // then answer twice. The deletion is deferred because this code runs inside the
            // timer's own signal.
            poll->deleteLater();
            poll->stop();
            Answer(d);
        });
        poll->start();
    }
};

TEST_F(SettingsWindow, PortAbove65535IsStoredAs65535InTheSettingOfItsProtocol)
{
    // Each case names the setting a protocol's port belongs to and the INI file that stores it.
    // TCP and UDP share IpPort, and the FTP port is kept in a different file from the TFTP and
    // HTTP ports.
    struct Case {
        qint32 protocol;
        qint32 *setting;
        const char *file; // "clsvr" or "server"
        const char *key;
    };
    const Case cases[] = {{protTcp, &ClSvrSettings.IpPort, "clsvr", "IpPort"},
                          {protUdp, &ClSvrSettings.IpPort, "clsvr", "IpPort"},
                          {protFtp, &ClSvrSettings.FtpPort, "clsvr", "FtpPort"},
                          {protTFtp, &ClSvrSettings.TFtpPort, "server", "TFtpPort"},
                          {protHttp, &ClSvrSettings.HttpPort, "server", "HttpPort"}};
    // Each round ends by setting the port to 1000, so the UDP case cannot pass on the 65535 that
    // the TCP case left in the shared IpPort.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        open();
        choose(c.protocol);
        // Tells limiting from wrapping: cut to 16 bits, 70000 would become 70000 - 65536 = 4464,
        // not 65535.
        form->Port_Edit->setText(QStringLiteral("70000"));
        ASSERT_TRUE(ok());
        EXPECT_EQ(qint32(ClSvrSettings.IpProtocol), c.protocol);
        EXPECT_EQ(*c.setting, 65535);
        // Both files are written every time, as the key under test may be in either one.
        ASSERT_TRUE(WriteClSvrSettings());
        ASSERT_TRUE(WriteServerSettings());
        TIniFile ini(QLatin1String(c.file) == QLatin1String("clsvr") ? ClSvrSettings.ClSvrIniFile : IniFileName);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QString::fromLatin1(c.key), 0), 65535);
        *c.setting = 1000;
    }
    // The port is limited silently; the user gets no message about it.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(SettingsWindow, EmptiedPortShowsZeroAndIsRefused)
{
    choose(protTcp);
    const qint32 before = ClSvrSettings.IpPort;
    // The caret goes to the end so that backspace removes digits. Eight presses are more than the
    // five digits of the largest port, so the last ones also test that the 0 stays.
    form->Port_Edit->setFocus();
    form->Port_Edit->end(false);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(form->Port_Edit, Qt::Key_Backspace);
    EXPECT_EQ(form->Port_Edit->text(), QStringLiteral("0"));
    QTest::keyClicks(form->Port_Edit, QStringLiteral("x"));
    EXPECT_EQ(form->Port_Edit->text(), QStringLiteral("0")); // digits only
    // Called directly instead of through ok(), since this OK is meant to be refused: the dialog
    // stays open and the setting keeps its value.
    form->Ok_BitBtnClick();
    EXPECT_EQ(messages, QStringList{QStringLiteral("enter a valid Port")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->result(), int(QDialog::Accepted));
    EXPECT_EQ(ClSvrSettings.IpPort, before);
}

TEST_F(SettingsWindow, MulticastAddressIsStoredOnlyInsideItsRange)
{
    struct Case {
        const char *addr;
        bool stored;
    };
    const Case cases[] = {{"240.0.0.1", false},
                          {"223.255.255.255", false},
                          {"239.255.255.255", true},
                          {"224.0.0.0", true},
                          {"10.1.2.3", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.addr);
        ClSvrSettings.McastIp = IpToLongInt(QStringLiteral("224.1.1.1"));
        open();
        // UDP has to be chosen first, because the multicast box is disabled for TCP.
        choose(protUdp);
        form->MultiCast_CB->setChecked(true);
        EXPECT_TRUE(form->McastIp_Frame->isEnabled());
        form->McastIp_Frame->SetIpAddr(QString::fromLatin1(c.addr));
        // An address out of range does not refuse the OK: multicast is switched on and the
        // previous address stays.
        ASSERT_TRUE(ok());
        EXPECT_TRUE(ClSvrSettings.Multicast);
        const QString expect = c.stored ? QString::fromLatin1(c.addr) : QStringLiteral("224.1.1.1");
        EXPECT_EQ(LongIntToIp(ClSvrSettings.McastIp), expect);
        ASSERT_TRUE(WriteClSvrSettings());
        TIniFile ini(ClSvrSettings.ClSvrIniFile);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("General"), QStringLiteral("McastIp"), 0), IpToLongInt(expect));
    }
}

TEST_F(SettingsWindow, CancelLeavesEverySettingAsItWas)
{
    choose(protFtp);
    const QString root = ClSvrSettings.FtpRoot, user = ClSvrSettings.FtpUser;
    const qint32 port = ClSvrSettings.FtpPort;
    // Stands in for the directory chooser: the path goes out through the pointer, and true reports
    // that a choice was made.
    SetFileDialogHook([](bool, const QString &, QString *chosen) {
        *chosen = QStringLiteral("/tmp");
        return true;
    });
    form->RootDir_TB->click();
    form->FtpUser_Edit->setText(QStringLiteral("someone"));
    form->Port_Edit->setText(QStringLiteral("2121"));
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ClSvrSettings.FtpRoot, root);
    EXPECT_EQ(ClSvrSettings.FtpUser, user);
    EXPECT_EQ(ClSvrSettings.FtpPort, port);
    // The combo box was moved to FTP before the dialog was rejected, yet the setting still holds
    // TCP, so choosing a protocol alone stores nothing.
    EXPECT_EQ(qint32(ClSvrSettings.IpProtocol), qint32(protTcp));
}

TEST_F(SettingsWindow, FtpPageValuesAndChosenRootGetTheirSlash)
{
    choose(protFtp);
    EXPECT_TRUE(form->Ftp_GB->isVisibleTo(form));
    EXPECT_FALSE(form->Tftp_GB->isVisibleTo(form));
    EXPECT_FALSE(form->Http_GB->isVisibleTo(form));
    EXPECT_EQ(form->FtpPw_Edit->echoMode(), QLineEdit::Password);
    // Has no final slash, so the slash expected below can only have been added by the program.
    const QString dir = home.path() + QStringLiteral("/served");
    QDir().mkpath(dir);
    SetFileDialogHook([dir](bool directory, const QString &, QString *chosen) {
        EXPECT_TRUE(directory);
        *chosen = dir;
        return true;
    });
    form->RootDir_TB->click();
    form->FtpUser_Edit->setText(QStringLiteral("Anna"));
    // The semicolon and equals sign have a meaning of their own in INI files, so this password
    // shows that values survive writing and reading unchanged.
    form->FtpPw_Edit->setText(QStringLiteral("pw;with=signs"));
    form->FtpAnonymLogin_CB->setChecked(false);
    form->FtpResetDir_CB->setChecked(true);
    form->Port_Edit->setText(QStringLiteral("2121"));
    ASSERT_TRUE(ok());
    EXPECT_EQ(ClSvrSettings.FtpRoot, dir + QLatin1Char('/'));
    EXPECT_EQ(ClSvrSettings.FtpPort, 2121);
    ASSERT_TRUE(WriteServerSettings());
    ASSERT_TRUE(WriteClSvrSettings());
    TIniFile srv(IniFileName);
    EXPECT_EQ(srv.ReadString(QStringLiteral("General"), QStringLiteral("FtpRoot"), QString()), dir + QLatin1Char('/'));
    // The default passed here is the opposite of the expected value, so a missing key fails the
    // check. The same holds for the next line and for the -1 given for IpProtocol.
    EXPECT_FALSE(srv.ReadBool(QStringLiteral("General"), QStringLiteral("FtpAnonymLogin"), true));
    EXPECT_TRUE(srv.ReadBool(QStringLiteral("General"), QStringLiteral("FtpResetDir"), false));
    TIniFile cs(ClSvrSettings.ClSvrIniFile);
    EXPECT_EQ(cs.ReadString(QStringLiteral("General"), QStringLiteral("FtpUser"), QString()), QStringLiteral("Anna"));
    EXPECT_EQ(cs.ReadString(QStringLiteral("General"), QStringLiteral("FtpPw"), QString()),
              QStringLiteral("pw;with=signs"));
    EXPECT_EQ(cs.ReadInteger(QStringLiteral("General"), QStringLiteral("IpProtocol"), -1), qint32(protFtp));
    // Both files hold passwords: owner only.
    for (const QString &f : {IniFileName, ClSvrSettings.ClSvrIniFile})
        EXPECT_FALSE(QFile::permissions(f) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) << f.toStdString();
}

TEST_F(SettingsWindow, EnablingRulesFollowProtocolAndBoxes)
{
    // A serial line has no port, so the field is emptied as well as disabled. Choosing TCP next
    // must enable it again.
    choose(protSerial);
    EXPECT_TRUE(form->Port_Edit->text().isEmpty());
    EXPECT_FALSE(form->Port_Edit->isEnabled());
    EXPECT_FALSE(form->Bind_CB->isEnabled());
    choose(protTcp);
    EXPECT_TRUE(form->Port_Edit->isEnabled());
    EXPECT_TRUE(form->ForceSend_GB->isVisibleTo(form));
    EXPECT_FALSE(form->MultiCast_CB->isEnabled());
    form->ForceSend_CB->setChecked(false);
    EXPECT_FALSE(form->ForceSendAYT_CB->isEnabled());
    form->ForceSend_CB->setChecked(true);
    EXPECT_TRUE(form->ForceSendSeq_CB->isEnabled());
    // Zero stands for no limit on clients, which the label spells out; with 3 it must disappear.
    form->MaxClients_SpinEdit->setValue(0);
    EXPECT_TRUE(form->Infinite_Label->isVisibleTo(form));
    form->MaxClients_SpinEdit->setValue(3);
    EXPECT_FALSE(form->Infinite_Label->isVisibleTo(form));
    // The click toggles whatever state the box starts in, so the check compares the two controls
    // instead of expecting a fixed value.
    form->ServerAutoStart_CB->click();
    EXPECT_EQ(form->TcpReconnect_CB->isEnabled(), form->ServerAutoStart_CB->isChecked());
    // With FTP the reconnect box is disabled whatever the auto-start box says.
    choose(protFtp);
    EXPECT_FALSE(form->TcpReconnect_CB->isEnabled());
    // HTTP: the port of the HTTPS box's state.
    ClSvrSettings.HttpPort = 8080;
    ClSvrSettings.HttpsPort = 8443;
    // The ports were changed after the dialog opened and still appear, because the dialog refers
    // to ClSvrSettings and holds no copy of it.
    choose(protHttp);
    form->HttpSet_Frame->Https_CB->setChecked(false);
    EXPECT_EQ(form->Port_Edit->text(), QStringLiteral("8080"));
    form->HttpSet_Frame->Https_CB->setChecked(true);
    EXPECT_EQ(form->Port_Edit->text(), QStringLiteral("8443"));
    // Typed while HTTPS is checked, so OK must store 9443 as the HTTPS port and leave the HTTP
    // port at 8080.
    form->Port_Edit->setText(QStringLiteral("9443"));
    ASSERT_TRUE(ok());
    EXPECT_EQ(ClSvrSettings.HttpsPort, 9443);
    EXPECT_EQ(ClSvrSettings.HttpPort, 8080);
    EXPECT_TRUE(ClSvrSettings.Https);
}

TEST_F(SettingsWindow, SerialNeedsNoPort)
{
    choose(protSerial);
    ASSERT_TRUE(ok());
    EXPECT_EQ(qint32(ClSvrSettings.IpProtocol), qint32(protSerial));
    // Without root the OK is still accepted and the protocol stored; the user is only told that
    // privileges are missing.
    if (::geteuid() == 0)
        EXPECT_TRUE(messages.isEmpty());
    else
        EXPECT_EQ(messages, QStringList{QStringLiteral("root-privileges necessary")});
}

// The first line an FTP server on 127.0.0.1:port sends, or "" when none answers.
QByteArray ftpGreeting(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray got;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        timeval tv{10, 0};
        // Limits each receive to 10 seconds, so a silent server ends the loop instead of hanging
        // the test. The calling thread blocks meanwhile, so the greeting has to come from another
        // thread.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char b[256];
        // The greeting may arrive in pieces, so reading goes on until a line end, a closed
        // connection, an error or the timeout.
        while (!got.contains('\n')) {
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0)
                break;
            got.append(b, n);
        }
    }
    ::close(fd);
    return got;
}

// The main window's settings button path: the dialog confirmed inside the window's own
// settings action, the settings written, and the FTP page serving on the port chosen there.
TEST_F(SettingsWindow, MainWindowSettingsActionRunsTheFtpPageOnTheChosenPort)
{
    // The main window opens a settings dialog of its own, so the fixture's one is removed first.
    delete form;
    form = nullptr;
    const QString root = home.path() + QStringLiteral("/ftproot/");
    QDir().mkpath(root);
    zeltest::writeFile(ClSvrSettings.ClSvrIniFile, "[General]\nIpProtocol=3\nFtpUser=u\nFtpPw=p\n");
    zeltest::writeFile(IniFileName, QStringLiteral("[General]\nFtpRoot=%1\n").arg(root).toUtf8());
    ASSERT_TRUE(ReadServerSettings());
    // The log and wait windows are created before the main window and deleted after it, so they
    // exist for its whole life.
    auto *log = new TLog_Form(nullptr);
    auto *wait = new TWait_Form(nullptr);
    auto *main = new TZelServer_MainForm(ClSvrSettings, nullptr);
    // A static member shared by all main windows; it is emptied at the end so that later tests do
    // not inherit it.
    TZelServer_MainForm::SettingsDialog = ShowSettingsDialog;
    main->show();
    ASSERT_TRUE(zeltest::waitFor([&] { return main->isVisible() && main->PageFrame(pgFtp); }));
    auto *ftp = dynamic_cast<TFtpServer_Frame *>(main->PageFrame(pgFtp));
    ASSERT_NE(ftp, nullptr);
    const quint16 port = quint16(zeltest::freePort());
    // Becomes null when the dialog is destroyed. It is still set after OpenSettings, so the closed
    // dialog is kept, and null once the main window is deleted, so the window owns it.
    QPointer<TSettings_Form> dialog;
    // Must be set up before OpenSettings, which does not return until the dialog closes. That also
    // keeps the captured locals valid while the answer runs.
    answerDialog(main, [&](TSettings_Form *d) {
        dialog = d;
        EXPECT_EQ(d->ChosenProtocol(), qint32(protFtp));
        d->Port_Edit->setText(QString::number(port));
        d->Ok_BitBtnClick();
    });
    main->OpenSettings();
    EXPECT_FALSE(dialog.isNull());
    EXPECT_EQ(ClSvrSettings.FtpPort, port);
    // No write function is called here: the main window's settings action has saved the file
    // itself.
    EXPECT_EQ(TIniFile(ClSvrSettings.ClSvrIniFile).ReadInteger(QStringLiteral("General"), QStringLiteral("FtpPort"), 0),
              port);
    main->DoConnect();
    ASSERT_TRUE(ftp->IsRunning());
    EXPECT_EQ(ftp->BoundPort(), port);
    const QByteArray greeting = ftpGreeting(port);
    EXPECT_TRUE(greeting.startsWith("220 ")) << greeting.constData();
    EXPECT_TRUE(greeting.contains("Zelmora")) << greeting.constData();
    main->close(); // frees the frames
    // Nothing may answer on the port once the window is closed, even though the window object
    // still exists.
    EXPECT_TRUE(ftpGreeting(port).isEmpty());
    delete main;
    EXPECT_TRUE(dialog.isNull());
    TZelServer_MainForm::SettingsDialog = {};
    delete wait;
    delete log;
}

// The dialog asks the main window it belongs to whether TLS started: only then is HTTPS offered.
TEST_F(SettingsWindow, HttpsIsOfferedOnlyWhenItsMainWindowStartedTls)
{
    delete form;
    form = nullptr;
    auto *log = new TLog_Form(nullptr);
    auto *wait = new TWait_Form(nullptr);
    auto *main = new TZelServer_MainForm(ClSvrSettings, nullptr);
    TZelServer_MainForm::SettingsDialog = ShowSettingsDialog;
    for (const bool tls : {true, false}) {
        main->TlsAvailable = tls;
        // Starts as the opposite of the expected value, so the check also fails if the dialog
        // never appears and the answer never runs.
        bool offered = !tls;
        answerDialog(main, [&](TSettings_Form *d) {
            offered = d->HttpSet_Frame->Https_CB->isEnabled();
            // Cancel closes the dialog without storing anything, so the second round starts from
            // the same settings.
            d->Cancel_BitBtn->click();
        });
        main->OpenSettings();
        EXPECT_EQ(offered, tls) << "TLS started: " << tls;
    }
    TZelServer_MainForm::SettingsDialog = {};
    delete main;
    delete wait;
    delete log;
}

// The settings action's dialog works on the value it is given: the dialog kept from a call on
// one value is never the one that writes into another, and the program-wide value is untouched.
TEST_F(SettingsWindow, DialogWritesIntoTheValueItIsGiven)
{
    delete form;
    form = nullptr;
    const qint32 wide = ClSvrSettings.IpPort;
    // Two separate copies with equal contents, so a port written into the wrong one is noticed.
    TClSvrSettings first = ClSvrSettings, second = ClSvrSettings;
    QWidget owner;
    auto confirm = [&](TClSvrSettings &values, const QString &port) {
        answerDialog(&owner, [&](TSettings_Form *d) {
            // TCP is chosen explicitly because the protocol decides which setting receives the
            // port, and the checks below read IpPort.
            d->Protocol_ComboBox->setCurrentIndex(d->Protocol_ComboBox->findData(qint32(protTcp)));
            d->Port_Edit->setText(port);
            d->Ok_BitBtnClick();
        });
        return ShowSettingsDialog(&owner, values);
    };
    ASSERT_TRUE(confirm(first, QStringLiteral("4001")));
    ASSERT_TRUE(confirm(second, QStringLiteral("4002")));
    EXPECT_EQ(first.IpPort, 4001);
    EXPECT_EQ(second.IpPort, 4002);
    EXPECT_EQ(ClSvrSettings.IpPort, wide);
    // One dialog is kept for the owner, the one of the last value.
    const QList<TSettings_Form *> kept = owner.findChildren<TSettings_Form *>();
    ASSERT_EQ(kept.size(), 1);
    // Compares addresses, not contents: the kept dialog must refer to the very object passed in
    // the last call.
    EXPECT_EQ(&kept.front()->Settings, &second);
}

TEST(TftpNames, CutToTheirLastPart)
{
    const QString root = QStringLiteral("/srv/tftp");
    const struct {
        const char *name;
        const char *expect;
    } cases[] = {{"file.bin", "/srv/tftp/file.bin"},
                 {"a/b/file.bin", "/srv/tftp/file.bin"},
                 {"..\\..\\file.bin", "/srv/tftp/file.bin"},
                 {"/etc/passwd", "/srv/tftp/passwd"},
                 {"dir/", ""},
                 {"..", ""},
                 {"a/..", ""},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(TTftp_Frame::PrepareFileName(root, QString::fromLatin1(c.name)), QString::fromLatin1(c.expect))
            << c.name;
}

TEST(FtpPassword, ComparedWhole)
{
    EXPECT_TRUE(ConstTimeEquals(QStringLiteral("Secret"), QStringLiteral("Secret")));
    EXPECT_TRUE(ConstTimeEquals(QString(), QString()));
    // The variants differ in case, are one character shorter or longer, are empty, or have the
    // same length and differ only in the last character, so neither a prefix nor the length alone
    // may count as equal.
    for (const char *other : {"secret", "Secre", "Secret ", "", "Secreu"})
        EXPECT_FALSE(ConstTimeEquals(QStringLiteral("Secret"), QString::fromLatin1(other))) << other;
}

} // namespace

TEST_F(SettingsWindow, ProcessorPageShowsTheProcessorListAndOkWritesIt)
{
    // The list is program-wide and keeps the pointer, so the test clears it at the end.
    auto *p = new TPreProcessor;
    p->idx = 7;
    p->sName = QStringLiteral("Upper");
    // No library exists at this path; the entry must be listed and saved all the same.
    p->sDllFn = QStringLiteral("/nonexistent/libupper.so");
    PreProcList.append(p);
    PreProcListFileName = ConfigDir + QStringLiteral("ZelServerPreproc.xml");
    // The dialog from SetUp was built before the entry was added, so a new one is needed to show
    // it.
    open();
    ASSERT_NE(form->PreProcSet_Frame1, nullptr);
    EXPECT_EQ(form->PreProcSet_Frame1->PreProc_VST->model()->rowCount(), 1);
    ASSERT_TRUE(ok());
    // Pressing OK writes this list file itself, unlike the INI files, which the tests above write
    // with separate calls.
    EXPECT_TRUE(zeltest::readFile(PreProcListFileName).contains("Upper"));
    ClearPreProcList(&PreProcList);
}
