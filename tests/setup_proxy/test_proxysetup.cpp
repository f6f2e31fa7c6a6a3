// The proxy setup program's window, frames and file, driven in-process with a temporary HOME:
// deleting entries, the comma warning, the URL test against a real HTTP server (off the GUI
// thread), Save As over a world-readable file, the protocol codes and the packed addresses.
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_logset.h"
#include "core/ui/fr_serialsetup.h"
#include "core/ui/frm_shared.h"
#include "platform/IniFile.h"
#include "setup/proxy/fr_httpclientset.h"
#include "setup/proxy/fr_settings.h"
#include "setup/proxy/main.h"
#include "setup/proxy/proxyini.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ps = proxysetup;
using ps::PackIpAddr;
using ps::ProxyDefaultLogDir;
using ps::ProxySetupDefaultFile;
using ps::THttpClientSet_Frame;
using ps::TMain_Form;
using ps::TProxySettings;
using ps::TSettings_Frame;
using ps::UnpackIpAddr;

namespace {

// Returns the permission bits of a file, or -1 when it cannot be examined, so a missing file
// cannot pass for one with the expected mode. The mask removes the file type: a regular file with
// 0100600 gives 0600.
int fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

class ProxySetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The profile comes first, since the folder calls after it depend on which program is
        // running. The folders are made here because the tests write settings files before the
        // window exists.
        SetProgramProfile(profiles::ProxySetup());
        SetRegKeyOverride(QString());
        QDir().mkpath(GetConfigDir());
        DefaultLogDir = ProxyDefaultLogDir();
        QDir().mkpath(DefaultLogDir);
        // Message boxes are answered here without a user: the text is recorded and Answer
        // returned, 1 for yes and 2 for no. The hook captures the fixture, so TearDown has to
        // remove it before the fixture goes.
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            Messages << d.MessageText();
            return Answer;
        });
    }
    void TearDown() override
    {
        // The window goes while the hook is still set, so a message raised on the way is answered
        // and not shown. A test that deletes Form itself must set it to nullptr, or it would be
        // deleted twice.
        delete Form;
        TMsgDlg::SetAnswerHook(nullptr);
        SetSetupFileDialogHook(nullptr);
    }
    // Creates the window in the order it needs: construct, FormCreate, show. A settings file meant
    // to be read must be written before this call; without one the window opens with one receiver
    // and one sender.
    void start()
    {
        Form = new TMain_Form;
        Form->FormCreate();
        Form->show();
    }
    void closeForm() { Form->close(); }
    QString file() const { return ProxySetupDefaultFile(); }
    // The index counts entries in the order they were made, from 0, and matches EntryItem. In a
    // window without a file 0 is the receiver and 1 the sender, and an added receiver becomes 2.
    TProxySettings *entry(int i) const { return Form->Entries().at(i); }

    zeltest::TempHome Home;
    TMain_Form *Form = nullptr;
    QStringList Messages;
    int Answer = 1;
};

TEST_F(ProxySetup, DeletingAReceiverRenumbersTheRestAndDropsItsOldSections)
{
    // Port, device and password carry the entry's number, so after the deletion it can be seen
    // which old entry a new number holds.
    QByteArray ini = "[General]\nNoOfReceivers=3\nNoOfSenders=1\n";
    for (int n = 1; n <= 3; ++n)
        ini += QStringLiteral(
                   "[Receiver_%1]\nIpPort=%2\n[Serial_R_%1]\nDevice=/dev/ttyS%1\n[Receiver_Http_%1]\nHttpPw=pw%1\n")
                   .arg(n)
                   .arg(1000 + n)
                   .toUtf8();
    ASSERT_TRUE(zeltest::writeFile(file(), ini));
    start();
    ASSERT_EQ(Form->Entries().size(), 4);
    // Index 1 is the second receiver. Once it is gone the third moves up: Receiver_2 then holds
    // port 1003, /dev/ttyS3 and pw3.
    Form->FocusItem(Form->EntryItem(1));
    Form->Del_TBClick();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages.at(0), "Delete selected item! Are you sure?");
    // The group nodes are 0 for General, 1 for Receivers and 2 for Senders.
    ASSERT_EQ(Form->GroupItem(1)->childCount(), 2);
    EXPECT_EQ(Form->GroupItem(1)->child(1)->text(0), "Receiver_2");
    // The first entry of the group has the focus afterwards.
    EXPECT_EQ(Form->Set_VST->currentItem(), Form->GroupItem(1)->child(0));
    closeForm();

    TIniFile r(file());
    EXPECT_EQ(r.ReadInteger("General", "NoOfReceivers", -1), 2);
    EXPECT_EQ(r.ReadInteger("Receiver_2", "IpPort", -1), 1003);
    EXPECT_EQ(r.ReadString("Serial_R_2", "Device", ""), "/dev/ttyS3");
    EXPECT_EQ(r.ReadString("Receiver_Http_2", "HttpPw", ""), "pw3");
    // All three sections of the last number must go; if they stayed, stale values would remain in
    // the file under a number no longer in use.
    for (const char *sec : {"Receiver_3", "Serial_R_3", "Receiver_Http_3"})
        EXPECT_FALSE(r.SectionExists(sec)) << sec;
    // Looks at the raw bytes, so the deleted password is found wherever in the file it might have
    // been left.
    EXPECT_FALSE(zeltest::readFile(file()).contains("pw2"));
    EXPECT_EQ(fileMode(file()), 0600);
}

TEST_F(ProxySetup, AnEntryGetsItsFramesWhenFirstShown)
{
    // Many entries open without a frame each: only an entry shown has its frames, and an entry
    // never shown is written as it was read.
    constexpr int n = 200;
    // Both places take the same n, giving 200 receivers and 200 senders and so 400 entries, the
    // receivers first.
    QByteArray ini = QStringLiteral("[General]\nNoOfReceivers=%1\nNoOfSenders=%1\n").arg(n).toUtf8();
    for (int k = 1; k <= n; ++k)
        ini += QStringLiteral("[Receiver_%1]\nIpPort=%2\nProtocol=1\n[Sender_%1]\nIpPort=%3\n")
                   .arg(k)
                   .arg(10000 + k)
                   .arg(20000 + k)
                   .toUtf8();
    ASSERT_TRUE(zeltest::writeFile(file(), ini));
    start();
    ASSERT_EQ(Form->Entries().size(), 2 * n);
    // Counts the entries that have a frame. It reads the live list at each call, so it can be used
    // again after a focus change.
    auto framed = [this] {
        int k = 0;
        for (const TProxySettings *e : Form->Entries())
            k += e->Frame ? 1 : 0;
        return k;
    };
    EXPECT_EQ(framed(), 0);
    // Index 150 counts from 0 and is receiver 151, hence port 10151 below.
    Form->FocusItem(Form->EntryItem(150));
    ASSERT_NE(entry(150)->Frame, nullptr);
    EXPECT_NE(entry(150)->SerialFrame, nullptr);
    EXPECT_NE(entry(150)->HttpFrame, nullptr);
    EXPECT_NE(entry(150)->HttpClientFrame, nullptr);
    EXPECT_EQ(framed(), 1);
    EXPECT_TRUE(entry(150)->Frame->isVisible());
    EXPECT_EQ(entry(150)->Frame->IpAddr_Frame->GetPort(), 10151);
    EXPECT_EQ(entry(150)->Frame->Protocol_ComboBox->currentIndex(), 1);
    // The new port is in the frame at first. Moving the focus to another entry reads the page back
    // into the record, which is checked right after. Index n + 7 is the eighth sender, port 20008.
    entry(150)->Frame->IpAddr_Frame->SetPort(4242);
    Form->FocusItem(Form->EntryItem(n + 7));
    EXPECT_EQ(entry(150)->IpPort, 4242);
    EXPECT_EQ(entry(n + 7)->Frame->IpAddr_Frame->GetPort(), 20008);
    EXPECT_EQ(framed(), 2);
    // The window at its default size with a page built on first show, for a look by eye (run
    // by hand with ZEL_GRAB_DIR set).
    const QString grabDir = qEnvironmentVariable("ZEL_GRAB_DIR");
    if (!grabDir.isEmpty()) {
        // Pending layout and paint events are handled first, so the picture shows the finished
        // page.
        QCoreApplication::processEvents();
        EXPECT_TRUE(Form->grab().save(grabDir + "/proxysetup_sender.png"));
        Form->FocusItem(Form->EntryItem(150));
        QCoreApplication::processEvents();
        EXPECT_TRUE(Form->grab().save(grabDir + "/proxysetup_receiver.png"));
    }
    closeForm();

    TIniFile r(file());
    EXPECT_EQ(r.ReadInteger("General", "NoOfReceivers", -1), n);
    EXPECT_EQ(r.ReadInteger("General", "NoOfSenders", -1), n);
    EXPECT_EQ(r.ReadInteger("Receiver_151", "IpPort", -1), 4242);
    // This receiver was not shown and has no frame, so its port must come straight from the record
    // as it was read.
    EXPECT_EQ(r.ReadInteger("Receiver_1", "IpPort", -1), 10001);
    EXPECT_EQ(r.ReadInteger("Receiver_200", "Protocol", -1), 1);
    EXPECT_EQ(r.ReadInteger("Sender_200", "IpPort", -1), 20200);
}

TEST_F(ProxySetup, TheLastReceiverStaysAndNoMeansNo)
{
    start();
    Form->FocusItem(Form->EntryItem(0));
    // One receiver has to remain, so the request is refused with a plain message, and no question
    // is asked.
    Form->Del_TBClick();
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages.at(0), "selected item cannot be deleted");
    EXPECT_EQ(Form->Entries().size(), 2);

    // A second receiver, then "No" to the question keeps both.
    Form->FocusItem(Form->GroupItem(1));
    // The focused node decides the kind: on the Receivers group a receiver is added. It goes to
    // the end of the entries, after the sender, and gets the focus.
    Form->Add_TBClick();
    ASSERT_EQ(Form->Entries().size(), 3);
    EXPECT_FALSE(entry(2)->bSender);
    EXPECT_EQ(Form->Set_VST->currentItem(), Form->EntryItem(2));
    Messages.clear();
    Answer = 2;
    Form->Del_TBClick();
    // The question has to appear even though the answer is no; the unchanged count of 3 then shows
    // that the answer was respected.
    EXPECT_EQ(Messages, QStringList{"Delete selected item! Are you sure?"});
    EXPECT_EQ(Form->Entries().size(), 3);
    // "General" counts as the senders' side.
    Form->FocusItem(Form->GroupItem(0));
    Form->Set_VST->setCurrentItem(Form->GroupItem(0));
    Form->Add_TBClick();
    EXPECT_TRUE(entry(3)->bSender);
}

TEST_F(ProxySetup, ACommaInAParameterLineIsFlaggedAndLinesTravelAsCommas)
{
    start();
    Form->FocusItem(Form->EntryItem(0));
    TSettings_Frame *fr = entry(0)->Frame;
    fr->Protocol_ComboBox->setCurrentIndex(0);
    // In the file the lines are joined with commas, so these two become host=a,port=1.
    fr->Param_Memo->setPlainText("host=a\nport=1");
    // isVisibleTo asks whether the label would show if the frame did, so the result does not
    // depend on the state of the window around it.
    EXPECT_FALSE(fr->ParamWarn_Label->isVisibleTo(fr));
    // A comma inside a line cannot be told from the joining commas: a,b would come back as two
    // lines. That is what the warning is for.
    fr->Param_Memo->setPlainText("hosts=a,b");
    EXPECT_TRUE(fr->ParamWarn_Label->isVisibleTo(fr));
    fr->Param_Memo->setPlainText("host=a\nport=1");
    // Closing reads the shown page back and writes the file, so no separate save is needed before
    // the check.
    closeForm();
    TIniFile r(file());
    EXPECT_EQ(r.ReadString("Receiver_1", "ProcParam", ""), "host=a,port=1");
}

TEST_F(ProxySetup, ProtocolItemsStoreTheirCodes)
{
    start();
    Form->FocusItem(Form->EntryItem(0));
    TProxySettings *e = entry(0);
    TSettings_Frame *fr = e->Frame;
    struct Case {
        int item;
        ps::TIpProtocol code;
        bool bind, serial, ipc;
    };
    // The position in the list and the stored code are different things. The bind box belongs to
    // TCP and HTTP, the serial frame to serial and the IPC box to IPC, while monitoring stays
    // visible for all four.
    for (const Case &c : {Case{3, ps::protSerial, false, true, false}, Case{4, ps::protIpc, false, false, true},
                          Case{2, ps::protHttp, true, false, false}, Case{1, ps::protTcp, true, false, false}}) {
        fr->Protocol_ComboBox->setCurrentIndex(c.item);
        EXPECT_EQ(e->Protocol, c.code) << c.item;
        EXPECT_EQ(fr->Bind_GB->isVisibleTo(fr), c.bind) << c.item;
        EXPECT_EQ(e->SerialFrame->isVisibleTo(fr), c.serial) << c.item;
        EXPECT_EQ(fr->Ipc_GB->isVisibleTo(fr), c.ipc) << c.item;
        EXPECT_TRUE(fr->Monitoring_GB->isVisibleTo(fr)) << c.item;
    }
    // An IPC receiver is a server; HTTPS sets port 443 and HTTP 80 again.
    fr->Protocol_ComboBox->setCurrentIndex(4);
    EXPECT_TRUE(e->bIpServer);
    fr->Protocol_ComboBox->setCurrentIndex(2);
    // Switching to HTTPS changes the port in the record at once, to 443, and going back to HTTP
    // restores 80.
    fr->Https_RB->setChecked(true);
    EXPECT_EQ(e->HttpServer.iIpPort, 443);
    fr->Http_RB->setChecked(true);
    EXPECT_EQ(e->HttpServer.iIpPort, 80);
    closeForm();
    TIniFile r(file());
    // The last choice was list item 2, which is stored as code 4.
    EXPECT_EQ(r.ReadInteger("Receiver_1", "Protocol", -1), 4);
}

// Check boxes, spin edits and the IPC id write into the bound record at once, before the page
// is read back; "log data-proc" only for a receiver.
TEST_F(ProxySetup, SwitchesNumbersAndTheIpcIdWriteTheRecordAtOnce)
{
    start();
    // Entry 0 is the receiver and entry 1 the sender, so both kinds go through the same checks.
    for (int k : {0, 1}) {
        Form->FocusItem(Form->EntryItem(k));
        TProxySettings *e = entry(k);
        TSettings_Frame *fr = e->Frame;
        struct Flag {
            QCheckBox *box;
            bool *field;
        };
        for (const Flag &f :
             {Flag{fr->Duplex_CB, &e->Duplex}, Flag{fr->LogHex_CB, &e->bLogHex}, Flag{fr->MonAct_CB, &e->bMonitoring},
              Flag{fr->Bind_CB, &e->bBind}, Flag{fr->Multcast_CB, &e->bMcast}}) {
            // Both values are taken before the loop body runs. The first differs from the current
            // state, so the box really changes; the second puts the old state back and tests the
            // other direction.
            for (bool on : {!*f.field, *f.field}) {
                f.box->setChecked(on);
                EXPECT_EQ(*f.field, on) << k << " " << f.box->objectName().toStdString();
            }
        }
        struct Number {
            QSpinBox *box;
            qint32 *field;
        };
        for (const Number &n : {Number{fr->ConnectTime_SE, &e->iIpcTime}, Number{fr->MonTimeout_SE, &e->iMonTimeout}}) {
            // The box may limit the value to its range, so the record is compared with what the
            // box holds and not with the old number plus 7.
            n.box->setValue(*n.field + 7);
            EXPECT_EQ(n.box->value(), *n.field) << k << " " << n.box->objectName().toStdString();
        }
        fr->IpcId_Edit->setText(QStringLiteral("ipc_%1").arg(k));
        EXPECT_EQ(e->IpcId, QStringLiteral("ipc_%1").arg(k));
        // Cleared directly in the record, so a true value afterwards comes from the box. A sender
        // has to stay false even though its box is checked.
        e->bLogDpi = false;
        fr->LogDpi_CB->setChecked(true);
        EXPECT_EQ(e->bLogDpi, !e->bSender) << k;
    }
    // Confirms that the loop really covered a sender; otherwise the last check in it would have
    // tested receivers alone.
    ASSERT_TRUE(entry(1)->bSender);
}

TEST_F(ProxySetup, SaveAsOverAWorldReadableFileLeavesItOwnerOnly)
{
    const QString other = Home.file("other.ini");
    ASSERT_TRUE(zeltest::writeFile(other, "[Foreign]\nKeep=1\n"));
    // Gives the file mode 0644, readable by everyone, which the save has to narrow to 0600.
    ASSERT_TRUE(
        QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Takes the place of the file dialog: the hook fills in the chosen path and returns true for
    // accepted. The flag tells a save from an open.
    SetSetupFileDialogHook([&](bool save, const QString &, QString *chosen) {
        EXPECT_TRUE(save);
        *chosen = other;
        return true;
    });
    start();
    Form->SaveAs_TBClick();
    EXPECT_EQ(Form->SettingsFile(), other);
    EXPECT_EQ(Form->Status_Label->text(), other);
    EXPECT_EQ(fileMode(other), 0600);
    TIniFile r(other);
    // Save As works on the existing file, so a section the program does not know survives.
    EXPECT_EQ(r.ReadString("Foreign", "Keep", ""), "1");
    EXPECT_EQ(r.ReadInteger("General", "NoOfSenders", -1), 1);
    EXPECT_TRUE(Messages.isEmpty());

    // A name in a folder that does not exist is reported and the file in use stays.
    SetSetupFileDialogHook([&](bool, const QString &, QString *chosen) {
        *chosen = Home.file("no/such/dir/x.ini");
        return true;
    });
    // The path and the status text may change after a successful write but not after a failed one;
    // otherwise the window would go on with a file that does not exist.
    Form->SaveAs_TBClick();
    EXPECT_EQ(Messages, QStringList{"error: write ini-file"});
    EXPECT_EQ(Form->SettingsFile(), other);
    EXPECT_EQ(Form->Status_Label->text(), other);
}

TEST(ProxyAddress, PackingKeepsTheFilesNumbers)
{
    struct Case {
        const char *text;
        qint32 packed;
    };
    // The first octet is the top byte of a signed 32-bit number, so addresses from 128 upward are
    // negative and all ones give -1. A part that is not a number counts as 0: 10.x.0.1 is 10 *
    // 16777216 + 1, which is 167772161.
    for (const Case &c : {Case{"192.168.1.10", -1062731510}, Case{"127.0.0.1", 2130706433}, Case{"0.0.0.0", 0},
                          Case{"255.255.255.255", -1}, Case{"10.x.0.1", 167772161}}) {
        EXPECT_EQ(PackIpAddr(c.text), c.packed) << c.text;
    }
    EXPECT_EQ(UnpackIpAddr(-1062731510), "192.168.1.10");
    EXPECT_EQ(UnpackIpAddr(PackIpAddr("224.0.0.255") + 1), "224.0.1.0");
}

// ---- URL test --------------------------------------------------------------------------------

class UrlTest : public ProxySetup {
protected:
    void SetUp() override
    {
        // The base part runs first: it sets the message hook through which the result of a URL
        // test arrives.
        ProxySetup::SetUp();
        ASSERT_TRUE(Root.isValid());
        // The two sizes lie on either side of the limit of 100 bytes. The extra byte in b101 is a
        // z, so it can be recognised if it slips through.
        zeltest::writeFile(Root.path() + "/b100", QByteArray(100, 'x'));
        zeltest::writeFile(Root.path() + "/b101", QByteArray(100, 'y') + "z");
        zeltest::writeFile(Root.path() + "/empty", QByteArray());
        Port = zeltest::freePort();
        Server.start("/usr/bin/python3",
                     {"-m", "http.server", QString::number(Port), "--bind", "127.0.0.1", "--directory", Root.path()});
        ASSERT_TRUE(Server.waitForStarted(10000));
        // A started process does not mean an open port yet, so connections are tried, with a new
        // socket each time, until one succeeds.
        ASSERT_TRUE(zeltest::waitFor(
            [&] {
                QTcpSocket s;
                s.connectToHost("127.0.0.1", Port);
                return s.waitForConnected(200);
            },
            30000));
        start();
        // The frames of an entry are made when it is first shown; without this step
        // HttpClientFrame would still be null.
        Form->FocusItem(Form->EntryItem(0));
        Frame = entry(0)->HttpClientFrame;
    }
    void TearDown() override
    {
        // The server is ended and waited for, so that no child process remains when the QProcess
        // member is destroyed.
        Server.kill();
        Server.waitForFinished(10000);
        ProxySetup::TearDown();
    }
    // Runs one URL test from click to result and returns the message text. The result arrives
    // later, so the old messages are cleared before the click and the first new one is taken. By
    // then the test must no longer count as running and the button must be usable again.
    QString runTest(const QString &url)
    {
        Messages.clear();
        Frame->Url_Memo->setPlainText(url);
        Frame->TestUrl_TBClick();
        EXPECT_TRUE(zeltest::waitFor([&] { return !Messages.isEmpty(); }, 30000)) << url.toStdString();
        EXPECT_FALSE(Frame->UrlTestRunning());
        EXPECT_TRUE(Frame->TestUrl_TB->isEnabled());
        // value gives an empty string when no message came, so a timeout fails the checks without
        // reading past the end of the list.
        return Messages.value(0);
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(Port).arg(path); }

    QTemporaryDir Root;
    QProcess Server;
    quint16 Port = 0;
    THttpClientSet_Frame *Frame = nullptr;
};

TEST_F(UrlTest, AnswersAreShownCutAfterOneHundredBytes)
{
    const QString full = runTest(url("b100"));
    EXPECT_TRUE(full.startsWith("response: ")) << full.toStdString();
    const qsizetype head = full.indexOf("msec\n=====\n");
    // The text before the answer is "response: ", which has 10 characters, then a time. A position
    // above 10 means something stands between, and it also rules out -1 for not found.
    ASSERT_GT(head, 10);
    // The searched text is 11 characters long, 4 for msec, 5 for the equals signs and 2 line
    // breaks, so the answer starts at head + 11.
    EXPECT_EQ(full.mid(head + 11), QString(100, 'x'));

    const QString cut = runTest(url("b101"));
    // Of 101 bytes the first 100 are shown, followed by a new line and three dots.
    EXPECT_TRUE(cut.endsWith(QString(100, 'y') + "\n...")) << cut.toStdString();
    EXPECT_FALSE(cut.contains('z'));

    EXPECT_EQ(runTest(url("empty")), "empty result");
    // An error answer from the server and a text that is no address end in the same message.
    EXPECT_EQ(runTest(url("missing")), "failed");
    EXPECT_EQ(runTest("not a url"), "failed");
}

TEST_F(UrlTest, APeerThatNeverAnswersDoesNotHoldTheWindow)
{
    // Listens and takes connections but sends nothing, so the request stays open until the test
    // closes it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Messages.clear();
    Frame->Url_Memo->setPlainText(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    Frame->TestUrl_TBClick();
    // The click returns at once; the request runs on its own thread.
    EXPECT_TRUE(Frame->UrlTestRunning());
    EXPECT_FALSE(Frame->TestUrl_TB->isEnabled());
    // The arrived connection proves that the request is under way, so the missing message below
    // means waiting and not a test that has yet to begin.
    ASSERT_TRUE(zeltest::waitFor([&] { return silent.hasPendingConnections(); }, 30000));
    QTcpSocket *peer = silent.nextPendingConnection();
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Frame->UrlTestRunning());
    // Closing the connection without an answer ends the request, which is then reported like other
    // failures.
    peer->close();
    ASSERT_TRUE(zeltest::waitFor([&] { return !Messages.isEmpty(); }, 30000));
    EXPECT_EQ(Messages.at(0), "failed");
}

TEST_F(UrlTest, ClosingTheWindowEndsAPendingTest)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Frame->Url_Memo->setPlainText(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    Frame->TestUrl_TBClick();
    ASSERT_TRUE(zeltest::waitFor([&] { return silent.hasPendingConnections(); }, 30000));
    Messages.clear();
    // Closing writes the settings file, even with a request pending; its existence is checked at
    // the end.
    Form->close();
    delete Form; // ends the request and waits for its thread
    // Keeps TearDown from deleting the window a second time.
    Form = nullptr;
    // A test cut short by the closing window must end silently, as there is no longer a page to
    // report to.
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file()));
}

} // namespace

// ---- the window shell -------------------------------------------------------------------------

namespace {

TEST_F(ProxySetup, ArrowKeysStepIntoAndOverGroupNodes)
{
    start();
    // The General page is shown at start.
    EXPECT_TRUE(Form->General_Page->isVisible());
    Form->FocusItem(Form->GroupItem(0));
    // The key events below go to the tree, so it takes the keyboard focus first.
    Form->Set_VST->setFocus();
    // Down from "General" reaches "Receivers", which hands on to its first entry.
    QTest::keyClick(Form->Set_VST, Qt::Key_Down);
    EXPECT_EQ(Form->Set_VST->currentItem(), Form->EntryItem(0));
    // The page has to follow the tree: the entry's own sheet is in front and its tab visible.
    EXPECT_EQ(Form->PageControl1->currentWidget(), entry(0)->TabSheet);
    EXPECT_TRUE(Form->PageControl1->isTabVisible(Form->PageControl1->currentIndex()));
    // Up from the first receiver reaches "Receivers", which hands back to the node before it.
    QTest::keyClick(Form->Set_VST, Qt::Key_Up);
    EXPECT_EQ(Form->Set_VST->currentItem(), Form->GroupItem(0));
    EXPECT_TRUE(Form->General_Page->isVisible());
    EXPECT_TRUE(Form->LogSet_Frame->isVisible());
    // Clicking "Senders" focuses its first entry.
    Form->Set_VST->setCurrentItem(Form->GroupItem(2));
    // Setting the current item alone leaves the focus on the group; the click handler moves it on
    // to the first sender, which is entry 1.
    Form->Set_VSTClick();
    EXPECT_EQ(Form->Set_VST->currentItem(), Form->EntryItem(1));
}

TEST_F(ProxySetup, NewEntriesProposeTheNextValuesOfTheRunningCounters)
{
    start();
    // The default receiver and sender took the first two steps of each counter.
    Form->FocusItem(Form->GroupItem(1));
    Form->Add_TBClick();
    const TProxySettings *r = entry(2);
    // The third entry made gets 12349 and bind port 50005, and the third multicast address. The
    // IPC ids count from 0, so the third one ends in 2.
    EXPECT_EQ(r->IpPort, 12345 + 4);
    EXPECT_EQ(r->BindPort, 50000 + 5);
    EXPECT_EQ(r->McastIp, "224.0.0.3");
    EXPECT_EQ(r->IpcId, "ZelProxy_2");
    EXPECT_TRUE(r->bIpServer);
    Form->Add_TBClick(); // a receiver is focused: another receiver
    EXPECT_FALSE(entry(3)->bSender);
    Form->FocusItem(Form->EntryItem(1));
    Form->Add_TBClick();
    const TProxySettings *s = entry(4);
    EXPECT_TRUE(s->bSender);
    // This is the fifth entry made, the second sender. Its offset of 8 against 4 for the third
    // entry shows that receivers and senders draw on the same counter.
    EXPECT_EQ(s->IpPort, 54320 + 8);
    EXPECT_FALSE(s->bIpServer);
    // Deleting and adding again, any number of times, keeps one page per entry.
    for (int i = 0; i < 3; ++i) {
        Form->FocusItem(Form->EntryItem(4));
        Form->Del_TBClick();
        Form->Add_TBClick();
    }
    // One page for General plus one per entry; a page left over from a deleted entry would make
    // the count too high.
    EXPECT_EQ(Form->PageControl1->count(), 1 + Form->Entries().size());
    // The two senders are the default one and the one added last.
    EXPECT_EQ(Form->GroupItem(2)->childCount(), 2);
}

TEST_F(ProxySetup, LoadWritesTheCurrentFileFirstAndShowsTheNewValues)
{
    const QString other = Home.file("other.ini");
    ASSERT_TRUE(zeltest::writeFile(other, "[Log]\nLogAct=1\n[General]\nCtrlIp=-1062731510\nCtrlPort=9\nCtrlAct=1\n"
                                          "NoOfReceivers=2\nNoOfSenders=1\n[Receiver_1]\n[Receiver_2]\n"));
    SetSetupFileDialogHook([&](bool save, const QString &, QString *chosen) {
        EXPECT_FALSE(save);
        *chosen = other;
        return true;
    });
    start();
    // Opening the window with defaults writes nothing, so the file found after the load can only
    // have been written by the load.
    ASSERT_FALSE(QFileInfo::exists(file()));
    Form->CtrlAct_CB->setChecked(true);
    Form->LoadFile_TBClick();
    // Written first, even with nothing changed but the one box.
    ASSERT_TRUE(QFileInfo::exists(file()));
    EXPECT_EQ(TIniFile(file()).ReadString("General", "CtrlAct", ""), "1");
    EXPECT_EQ(Form->SettingsFile(), other);
    EXPECT_EQ(Form->Status_Label->text(), other);
    EXPECT_TRUE(Form->ActLog_CB->isChecked());
    // The packed number from the file is shown as an address again.
    EXPECT_EQ(Form->ControlIpPort_Frame->GetIpAddr(), "192.168.1.10");
    EXPECT_EQ(Form->ControlIpPort_Frame->GetPort(), 9);
    EXPECT_EQ(Form->GroupItem(1)->childCount(), 2);
    EXPECT_EQ(Form->Set_VST->currentItem(), Form->GroupItem(0));
    Form->close();
    // The file in use is remembered; a remembered file that is gone falls back to the default.
    EXPECT_EQ(ReadInstRegString("ZelProxy_IniSetup", ""), other);
    // A second window in the same process plays the next start of the program, which has to find
    // the path stored by the first.
    delete Form;
    Form = nullptr;
    start();
    EXPECT_EQ(Form->SettingsFile(), other);
    Form->close();
    delete Form;
    Form = nullptr;
    // With the remembered file gone the next start must not keep its name, or the settings would
    // be read from and written to a path that is no longer there.
    QFile::remove(other);
    start();
    EXPECT_EQ(Form->SettingsFile(), file());
}

TEST_F(ProxySetup, AWriteThatFailsOnCloseAsksBeforeTheWindowGoes)
{
    start();
    // The settings file's place is taken by a directory: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(file()));
    Answer = 2;
    // close returns false when the window refuses to go. The entries must then still be there, so
    // the user can save elsewhere.
    EXPECT_FALSE(Form->close());
    EXPECT_EQ(Messages, (QStringList{"error: write ini-file", "Settings not saved! Close anyway? Are you sure?"}));
    EXPECT_EQ(Form->Entries().size(), 2);
    Messages.clear();
    Answer = 1;
    EXPECT_TRUE(Form->close());
    // The second attempt tries the write again, so the error and the question both come once more
    // before the window closes.
    EXPECT_EQ(Messages.size(), 2);
}

TEST_F(ProxySetup, AddressesTheFramesCannotShowComeBackAsTheyWere)
{
    // A host name, an address of three parts, an empty value and parts with letters do not fit
    // four number fields. The sender's other two addresses are ordinary ones, as a comparison.
    ASSERT_TRUE(zeltest::writeFile(file(), "[General]\nNoOfReceivers=1\nNoOfSenders=1\n"
                                           "[Receiver_1]\nIpAddr=myhost.example\nBindIp=192.168.1\nMcastIp=\n"
                                           "[Sender_1]\nIpAddr=10.1.2.3\nBindIp=a1.b2.c3.d4\nMcastIp=224.0.0.9\n"));
    start();
    // The frame says what it keeps; both entries go through their frames before the write.
    Form->FocusItem(Form->EntryItem(0));
    EXPECT_TRUE(entry(0)->Frame->IpAddr_Frame->toolTip().contains("myhost.example"));
    // Moving on reads the first entry back from its frame, and closing does so for the second. At
    // both points an address the frame cannot show could be lost.
    Form->FocusItem(Form->EntryItem(1));
    ASSERT_NE(entry(1)->Frame, nullptr);
    closeForm();
    TIniFile r(file());
    const struct {
        const char *sec, *key, *value;
    } kept[] = {{"Receiver_1", "IpAddr", "myhost.example"},
                {"Receiver_1", "BindIp", "192.168.1"},
                {"Receiver_1", "McastIp", ""},
                {"Sender_1", "IpAddr", "10.1.2.3"},
                {"Sender_1", "BindIp", "a1.b2.c3.d4"},
                {"Sender_1", "McastIp", "224.0.0.9"}};
    // The question mark is returned for a missing key, so the empty McastIp has to be present in
    // the file and empty.
    for (const auto &k : kept)
        EXPECT_EQ(r.ReadString(k.sec, k.key, "?"), QString::fromLatin1(k.value)) << k.sec << " " << k.key;
}

TEST_F(ProxySetup, DoubleClickOnTheStatusBarCopiesThePath)
{
    start();
    // The label shows the path of the file in use, here the default one, and the clipboard must
    // hold that same full path.
    QTest::mouseDClick(Form->Status_Label, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), file());
}

} // namespace

namespace {

TEST(SetupIcons, BothProgramIconsLoad)
{
    for (const char *name : {"ZelProxy_Setup.ico", "ZelSniff_Setup.ico"}) {
        const QImage img(zeltest::binDir() + "/Icons/" + name);
        // The image is null both when the file is missing from the program's Icons folder and when
        // it cannot be decoded, so one check covers both.
        EXPECT_FALSE(img.isNull()) << name;
        EXPECT_EQ(img.size(), QSize(32, 32)) << name;
    }
}

} // namespace
