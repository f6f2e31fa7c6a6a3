// The keep-alive and message-list pages in process: start, stop and the interval, the rounds
// of the direct list and its position label, and the single-message page's send; the
// keep-alive, single-message and IPC pages (and the file-mode dialog) on settings values of
// their own.
#include "controls/BevelLabel.h"
#include "core/mainwindow_intf.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/fr_Ayt.h"
#include "engine/ui/frIpcClient.h"
#include "engine/ui/fr_listMsg.h"
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/fr_singlemsg.h"
#include "engine/ui/frm_setsinglemsg.h"
#include "tests/engine_ui/uitestutil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace {

// A main window without a user interface. It takes the place of the real one for the pages and
// records what they send, so a test can check the text and the format without a connection.
class SendWindow : public QObject, public TClSvrMainWindow {
public:
    // The window registers itself to get a handle, which Handle() then returns unchanged.
    SendWindow() : m_handle(RegisterWindowHandle(this)) {}
    HWND Handle() const override { return m_handle; }
    void LogClientMsg(const QString &, PClientListEntry, TLogLevel) override {}
    // Keeps the text as the page passed it and whether it counts as text; client and packet are
    // ignored.
    void SendToClient(const QString &text, const QString &, bool isText, PClientListEntry, PDataPacket) override
    {
        Sent << QPair<QString, bool>(text, isText);
    }
    // Always reports a connection, so no page holds back a send for want of one.
    bool IsConnectionActive() const override { return true; }
    void ArrangeLogPanel() override {}
    void ShowBorderPanels() override {}
    // There are no page frames here, so code that asks for one gets null.
    TClSvrPageFrame *PageFrame(TClSvrPage) const override { return nullptr; }
    QList<QPair<QString, bool>> Sent;

private:
    HWND m_handle;
};

// Puts the recording window in place of the program's main window and creates the send timers on
// it. The pages reach both through global pointers, so these have to be set before a page is built
// and cleared after it is gone.
class SendPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainWindow = &win;
        ClSvrMainForm = &win;
        // The first callback does nothing, so these tests look only at a timer's state. The second
        // passes its tick on to the list page.
        CreateSendTimers(
            win, &owner, [] {},
            [this] {
                // Only one test creates the list page; in the others the pointer stays null.
                if (list)
                    list->SeqTimerTick();
            });
        // Known keep-alive values for every test; the tests with their own settings later check
        // that these are unchanged.
        ClSvrSettings.AytMsg = QStringLiteral("4142");
        ClSvrSettings.AytTime = 1000;
        ClSvrSettings.AytText = false;
    }
    void TearDown() override
    {
        // The list page goes while the window pointers are still valid. Deleting null does nothing
        // in the tests that never made one.
        delete list;
        list = nullptr;
        MainWindow = nullptr;
        ClSvrMainForm = nullptr;
    }
    uitest::ConfigHome home;
    SendWindow win;
    // Declared after win and so destroyed before it.
    QObject owner;
    TListMsg_Frame *list = nullptr;
};

TEST_F(SendPages, KeepAliveStartsStopsAndAnIntervalChangeStopsIt)
{
    TAYT_Frame f(nullptr, nullptr, ClSvrSettings);
    f.InitFrame();
    // The hex digits appear as they are stored, not turned into characters, and loading them does
    // not alter the setting.
    EXPECT_EQ(f.Msg_Memo->toPlainText(), QStringLiteral("4142"));
    EXPECT_EQ(ClSvrSettings.AytMsg, QStringLiteral("4142"));
    f.Start_TB->click();
    EXPECT_TRUE(win.AytTimer->isActive());
    EXPECT_EQ(win.AytTimer->interval(), 1000);
    EXPECT_TRUE(ClSvrSettings.AytAct);
    // Sending once is blocked while the keep-alive runs.
    EXPECT_FALSE(f.Send_Btn->isEnabled());
    f.AytTime_SpinEdit->setValue(2000);
    // A new interval stops the timer and does not restart it with the new time. The button comes
    // up, the active flag is cleared and 2000 is stored.
    EXPECT_FALSE(win.AytTimer->isActive());
    EXPECT_FALSE(f.Start_TB->isChecked());
    EXPECT_EQ(ClSvrSettings.AytTime, 2000);
    EXPECT_FALSE(ClSvrSettings.AytAct);
    // An empty message does not start.
    f.Msg_Memo->clear();
    // The memo writes through to the settings on every change, so the empty text is already there
    // when Start is clicked.
    EXPECT_TRUE(ClSvrSettings.AytMsg.isEmpty());
    f.Start_TB->click();
    EXPECT_FALSE(win.AytTimer->isActive());
    // The refused start must also release the button, which the click had pressed.
    EXPECT_FALSE(f.Start_TB->isChecked());
    f.DoneFrame();
}

TEST_F(SendPages, KeepAliveSendOnceWithItsFormat)
{
    TAYT_Frame f(nullptr, nullptr, ClSvrSettings);
    f.InitFrame();
    f.Send_Btn->click();
    ASSERT_EQ(win.Sent.size(), 1);
    // The false means not text: AytText is false in SetUp, and the format goes along with the
    // message.
    EXPECT_EQ(win.Sent[0], (QPair<QString, bool>(QStringLiteral("4142"), false)));
    f.DoneFrame();
}

TEST_F(SendPages, DirectListTwoRoundsThenStops)
{
    // A name in the test's own config home with no file behind it, so InitFrame has no stored list
    // to bring in beside the entries appended below.
    ClSvrSettings.SeqListFn = home.Home.path() + QStringLiteral("/none.xml");
    ClSvrSettings.SeqTime = 100;
    // Two rounds over three entries make six sends.
    ClSvrSettings.SeqLoop = 2;
    ClSvrSettings.SeqAckn = false;
    list = new TListMsg_Frame(nullptr, ClSvrSettings);
    for (const char *d : {"a", "b", "c"}) {
        auto *e = new TMsgListEntry;
        e->sName = QLatin1String(d);
        e->sData = QLatin1String(d);
        e->bText = true;
        list->SeqList.append(e);
    }
    list->InitFrame();
    list->SetRunning(true);
    EXPECT_TRUE(list->IsRunning());
    QStringList labels;
    // The ticks are called by hand and no events are processed in between, so the 100 ms interval
    // plays no part. The seventh tick comes after both rounds; by then the list must have stopped
    // and nothing more may be sent.
    for (int i = 0; i < 7; ++i) {
        list->SeqTimerTick();
        labels << list->ML_Label->Caption();
    }
    // The label shows the entry, then the round: 1/2 is the first entry in the second round.
    EXPECT_EQ(labels.mid(0, 6), (QStringList{"1/1", "2/1", "3/1", "1/2", "2/2", "3/2"}));
    EXPECT_FALSE(list->IsRunning());
    ASSERT_EQ(win.Sent.size(), 6);
    // Index 3 is the start of the second round, which begins again with the first entry.
    EXPECT_EQ(win.Sent[3].first, QStringLiteral("a"));
    list->DoneFrame();
}

TEST_F(SendPages, SingleMessageSendsTheSelectionOnly)
{
    ClSvrSettings.ManuMsg = QString();
    ClSvrSettings.ManuHex = false;
    ClSvrSettings.ManuText = true;
    ClSvrSettings.Manu_MsgMode = true;
    TSingleMsg_Frame f(nullptr, nullptr, ClSvrSettings);
    f.InitFrame();
    f.Send_Btn->click();
    // An empty message is not sent, even with a connection.
    EXPECT_TRUE(win.Sent.isEmpty());
    f.Msg_Memo->setPlainText(QStringLiteral("hello world"));
    EXPECT_EQ(ClSvrSettings.ManuMsg, QStringLiteral("hello world"));
    QTextCursor c = f.Msg_Memo->textCursor();
    // In "hello world" the w stands at position 6 and the text ends at 11. KeepAnchor leaves the
    // start where it is, so the selection is "world".
    c.setPosition(6);
    c.setPosition(11, QTextCursor::KeepAnchor);
    // textCursor() returned a copy, so the selection takes effect only when the cursor is set
    // back.
    f.Msg_Memo->setTextCursor(c);
    f.Send_Btn->click();
    ASSERT_EQ(win.Sent.size(), 1);
    EXPECT_EQ(win.Sent[0], (QPair<QString, bool>(QStringLiteral("world"), true)));
    // Hex entry: blanks go, an odd count gets its leading zero.
    f.Hex_TB->click();
    f.Msg_Memo->setPlainText(QStringLiteral("1 2 3"));
    // The blanks go first and leave 123; three digits do not make whole bytes, so a zero is put in
    // front.
    EXPECT_EQ(f.Msg_Memo->toPlainText(), QStringLiteral("0123"));
    f.DoneFrame();
}

// ---- pages on settings values of their own ------------------------------------------------

// What a page shows comes from its own value, and what it changes goes there; the
// program-wide value keeps what it held.
TEST_F(SendPages, KeepAlivePageWorksOnItsOwnValue)
{
    // Each value differs from the program-wide one, so a page that read or wrote the wrong object
    // would be noticed.
    TClSvrSettings own;
    own.AytMsg = QStringLiteral("4344");
    own.AytTime = 700;
    own.AytText = true;
    own.AytHex = false;
    ClSvrSettings.AytHex = true;
    TAYT_Frame f(nullptr, nullptr, own);
    f.InitFrame();
    EXPECT_EQ(f.Msg_Memo->toPlainText(), QStringLiteral("4344"));
    EXPECT_EQ(f.AytTime_SpinEdit->value(), 700);
    EXPECT_FALSE(f.Hex_TB->isChecked());
    // The format switch holds the opposite of AytText.
    EXPECT_FALSE(f.SendFmtFrame->Binary);
    f.Start_TB->click();
    // The program-wide interval is 1000, so 700 proves the timer was started from the page's own
    // value.
    EXPECT_EQ(win.AytTimer->interval(), 700);
    EXPECT_TRUE(own.AytAct);
    EXPECT_FALSE(ClSvrSettings.AytAct);
    f.AytTime_SpinEdit->setValue(900);
    EXPECT_EQ(own.AytTime, 900);
    // The change stops the keep-alive, and the flag is cleared in the page's own value as well.
    EXPECT_FALSE(own.AytAct);
    f.Msg_Memo->setPlainText(QStringLiteral("45"));
    EXPECT_EQ(own.AytMsg, QStringLiteral("45"));
    f.Hex_TB->click();
    EXPECT_TRUE(own.AytHex);
    f.SendFmtFrame->Bin_RB->click();
    EXPECT_FALSE(own.AytText);
    f.DoneFrame();
    // Checked after DoneFrame, so anything written back on closing the page would be caught too.
    EXPECT_EQ(ClSvrSettings.AytMsg, QStringLiteral("4142"));
    EXPECT_EQ(ClSvrSettings.AytTime, 1000);
    EXPECT_FALSE(ClSvrSettings.AytText);
    EXPECT_TRUE(ClSvrSettings.AytHex);
    EXPECT_FALSE(ClSvrSettings.AytAct);
}

TEST_F(SendPages, SingleMessagePageAndItsFileDialogWorkOnTheirOwnValue)
{
    // Set to values the page never gets, as a mark to compare with at the end.
    ClSvrSettings.ManuMsg = QStringLiteral("wide");
    ClSvrSettings.ManuHex = false;
    ClSvrSettings.Manu_MsgMode = true;
    ClSvrSettings.Manu_Lines = 1;
    ClSvrSettings.Manu_FileCycle = 1;
    ClSvrSettings.PauseMsgAct = false;
    TClSvrSettings own;
    own.ManuMsg = QStringLiteral("mine");
    own.ManuHex = false;
    own.ManuText = true;
    own.Manu_MsgMode = true;
    TSingleMsg_Frame f(nullptr, nullptr, own);
    f.InitFrame();
    EXPECT_EQ(f.Msg_Memo->toPlainText(), QStringLiteral("mine"));
    f.Msg_Memo->setPlainText(QStringLiteral("changed"));
    EXPECT_EQ(own.ManuMsg, QStringLiteral("changed"));
    f.Send_Btn->click();
    ASSERT_EQ(win.Sent.size(), 1);
    // Without a selection the whole text is sent.
    EXPECT_EQ(win.Sent[0], (QPair<QString, bool>(QStringLiteral("changed"), true)));
    f.Hex_TB->click();
    EXPECT_TRUE(own.ManuHex);
    f.File_RB->click();
    // Choosing file mode is stored at once, like the other changes that follow.
    EXPECT_FALSE(own.Manu_MsgMode);
    f.TextFile_RB->click();
    EXPECT_TRUE(own.Manu_TextFile);
    f.Lines_SpinEdit->setValue(5);
    EXPECT_EQ(own.Manu_Lines, 5);
    f.Hex_CB->setChecked(true);
    EXPECT_TRUE(own.IniManu_FileHex);

    // The page's Settings button opens the file-mode dialog on the page's value.
    uitest::OnNextModal<TSetupSingleMsg_Form>([](TSetupSingleMsg_Form *d) {
        d->Cycles_SpinEdit->setValue(9);
        d->PauseMsgAct_CB->setChecked(true);
        // Hex is accepted here as well; 0x100 is stored as 256.
        d->PacketSize_Edit->setText(QStringLiteral("0x100"));
        // The modal dialog has to be closed from inside this hook, or the click that opened it
        // would never return.
        d->Ok_BitBtn->click();
    });
    // Blocks until the dialog is closed, which is why the hook is set up first.
    f.Settings_TB->click();
    EXPECT_EQ(own.Manu_FileCycle, 9);
    EXPECT_TRUE(own.PauseMsgAct);
    EXPECT_EQ(own.Manu_PckLen, 256);
    f.DoneFrame();

    EXPECT_EQ(ClSvrSettings.ManuMsg, QStringLiteral("wide"));
    EXPECT_FALSE(ClSvrSettings.ManuHex);
    EXPECT_TRUE(ClSvrSettings.Manu_MsgMode);
    EXPECT_EQ(ClSvrSettings.Manu_Lines, 1);
    EXPECT_EQ(ClSvrSettings.Manu_FileCycle, 1);
    EXPECT_FALSE(ClSvrSettings.PauseMsgAct);
    // The test does not set this value beforehand, so it relies on the program-wide packet size
    // being 7936 on entry.
    EXPECT_EQ(ClSvrSettings.Manu_PckLen, 7936);
}

TEST_F(SendPages, IpcPageWorksOnItsOwnValue)
{
    ClSvrSettings.IpcDatMsg = QStringLiteral("wide");
    ClSvrSettings.IpcDatTime = 0;
    ClSvrSettings.IpcDatHex = true;
    ClSvrSettings.IpcDatText = false;
    TClSvrSettings own;
    own.IpcDatMsg = QStringLiteral("6162");
    own.IpcDatTime = 40;
    own.IpcDatHex = true;
    TIpcClient_Frame f(nullptr, nullptr, own);
    f.InitFrame();
    EXPECT_EQ(f.Msg_Memo->toPlainText(), QStringLiteral("6162"));
    EXPECT_EQ(f.DelayTime_SpinEdit->value(), 40);
    f.DelayTime_SpinEdit->setValue(250);
    EXPECT_EQ(own.IpcDatTime, 250);
    // Starts pressed because IpcDatHex is true, so one click turns it off.
    f.Hex_TB->click();
    EXPECT_FALSE(own.IpcDatHex);
    f.SendFmt_Frame1->Text_RB->click();
    EXPECT_TRUE(own.IpcDatText);
    // Set by hand, so that SetActive(false) has something to clear without the page having been
    // started.
    own.IpcDatAct = true;
    f.SetActive(false);
    EXPECT_FALSE(own.IpcDatAct);
    f.DoneFrame();
    // The program-wide values were chosen to differ from the page's, and none of them may have
    // moved.
    EXPECT_EQ(ClSvrSettings.IpcDatMsg, QStringLiteral("wide"));
    EXPECT_EQ(ClSvrSettings.IpcDatTime, 0);
    EXPECT_TRUE(ClSvrSettings.IpcDatHex);
    EXPECT_FALSE(ClSvrSettings.IpcDatText);
}

// ---- the single-message page's file mode ------------------------------------------------------

// Sizes and rates are grouped by thousands from the right.
TEST_F(SendPages, SingleMessageGroupsNumbersFromTheRight)
{
    TClSvrSettings own;
    own.Manu_MsgMode = false;
    own.Manu_TextFile = false;
    own.Manu_FileNameBin = home.Home.file("data.bin");
    {
        // The inner block closes the file before the page looks at it, so all the bytes are
        // written and the size is right.
        QFile f(own.Manu_FileNameBin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(61538, 'x'));
    }
    TSingleMsg_Frame f(nullptr, nullptr, own);
    f.InitFrame();
    // 61538 bytes, with a point before the last three digits.
    EXPECT_EQ(f.Len_Label->Caption(), QStringLiteral("61.538"));
    const struct {
        qint64 bitsPerMs;
        // Bits per millisecond are shown per second, so each value is multiplied by 1000: 3159
        // gives 3159000. Counting the groups from the left would turn 12000 into 120.00.
        const char *shown;
    } rates[] = {{3159, "3.159.000"}, {1, "1.000"}, {12, "12.000"}, {123456, "123.456.000"}};
    for (const auto &r : rates) {
        f.ShowDataRate(r.bitsPerMs);
        EXPECT_EQ(f.DR_Panel->text(), QLatin1String(r.shown));
    }
    f.DoneFrame();
}

// The text file is counted once, on a thread of its own; Delay and Lines only reckon again.
TEST_F(SendPages, SingleMessageCountsTheTextFileOnceOffTheGuiThread)
{
    TClSvrSettings own;
    own.Manu_MsgMode = false;
    own.Manu_TextFile = true;
    own.Manu_EmptyLine = true;
    own.Manu_FilePdelay = 1000;
    own.Manu_Lines = 1;
    own.Manu_FileNameTxt = home.Home.file("lines.txt");
    {
        QFile f(own.Manu_FileNameTxt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Every second line is followed by a blank one: 3600 lines with text and 1800 without.
        for (int i = 0; i < 3600; ++i)
            f.write(i % 2 ? "line\r\n" : "line\r\n\r\n");
    }
    // The counter is static and may already have been raised elsewhere, so only the difference is
    // compared.
    const int before = TSingleMsg_Frame::LineCountPasses.load();
    TSingleMsg_Frame f(nullptr, nullptr, own);
    f.InitFrame();
    // The count is negative while the thread is still at work. Events are processed on each try so
    // that its result can reach the page.
    ASSERT_TRUE(zeltest::waitFor([&] {
        QCoreApplication::processEvents();
        return f.CountSendLines() >= 0;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.CountSendLines(), 3600); // blank lines left out
    // 3600 lines, one per packet, at 1000 ms each make 3600 seconds.
    EXPECT_EQ(f.Time_Label->Caption(), QStringLiteral("01:00:00"));
    // Three changes in a row; only the last, 2000 ms, counts for the time below.
    for (int d : {500, 250, 2000})
        f.Pcktdelay_SpinEdit->setValue(d);
    // Four lines to a packet: 3600 / 4 is 900.
    f.Lines_SpinEdit->setValue(4);
    EXPECT_EQ(f.Time_Label->Caption(), QStringLiteral("00:30:00")); // 900 packets of 2 s
    // Still a single pass, so the changes of delay and lines used the stored count.
    EXPECT_EQ(TSingleMsg_Frame::LineCountPasses.load() - before, 1);
    // A changed file is counted again.
    {
        QFile file(own.Manu_FileNameTxt);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray("more\r\n").repeated(400));
    }
    // After this change the old count must no longer be given out, or the wait below would end at
    // once with 3600.
    f.Lines_SpinEdit->setValue(1);
    ASSERT_TRUE(zeltest::waitFor([&] {
        QCoreApplication::processEvents();
        return f.CountSendLines() >= 0;
    }));
    // The 3600 lines from before plus the 400 appended.
    EXPECT_EQ(f.CountSendLines(), 4000);
    EXPECT_EQ(TSingleMsg_Frame::LineCountPasses.load() - before, 2);
    f.DoneFrame();
}

// "Setup File-Mode" opens on the screen, centred on the window, and the page shows the file type
// it set.
TEST_F(SendPages, SingleMessageFileModeDialogOpensOnScreenAndItsFileTypeIsShown)
{
    // Declared before the window, because the page inside the window refers to it and must go
    // first.
    TClSvrSettings own;
    own.Manu_MsgMode = false;
    own.Manu_TextFile = true;
    QWidget window;
    window.setGeometry(120, 90, 600, 500);
    auto *v = new QVBoxLayout(&window);
    // The large top margin pushes the page into the lower half of the window, so the page's
    // position differs clearly from the window's.
    v->setContentsMargins(3, 250, 3, 0);
    // Belongs to the window, which deletes it.
    auto *f = new TSingleMsg_Frame(&window, nullptr, own);
    v->addWidget(f);
    f->InitFrame();
    window.show();
    QCoreApplication::processEvents();
    QRect shown;
    QRect screen;
    uitest::OnNextModal<TSetupSingleMsg_Form>([&](TSetupSingleMsg_Form *d) {
        // Read while the dialog is open, since its place can be judged only then.
        shown = d->geometry();
        screen = d->screen()->availableGeometry();
        d->Binary_RB->setChecked(true);
        d->Ok_BitBtn->click();
    });
    f->Settings_TB->click();
    EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
    // Only the horizontal centre is compared, with two pixels allowed for rounding.
    EXPECT_LE(std::abs(shown.center().x() - window.geometry().center().x()), 2);
    EXPECT_FALSE(own.Manu_TextFile);
    // The page's own buttons and the label follow the choice made in the dialog, without the page
    // being set up again.
    EXPECT_TRUE(f->BinFile_RB->isChecked());
    EXPECT_FALSE(f->TextFile_RB->isChecked());
    EXPECT_EQ(f->Lines_Label->text(), QStringLiteral("Packets"));
    f->DoneFrame();
}

} // namespace
