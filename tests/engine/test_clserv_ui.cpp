// The shared main-window routines of the server and client (engine/ui/clserv_mainrout.h and
// engine/ui/clserv_layout.h) against a stand-in main window.
#include "controls/BevelLabel.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/thrdrecording.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_layout.h"
#include "engine/ui/clserv_mainrout.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The constructor enters itself in the globals ClSvrMainForm and MainWindow, which is how the
// shared routines find the window without being handed one. So two StandIn objects must not live
// at the same time: the second would replace the first, and its end would leave both globals null.
struct StandIn : TClSvrMainWindow {
    QWidget form;
    TClSvrPageFrame *frames[pgCount] = {};
    HWND handle = 0;
    int ayt = 0, seq = 0;
    StandIn()
    {
        Form = &form;
        Rec_TB = new TCanvasPanelEx(&form);
        RecIn_Led = new TLedLabel(&form);
        Connect_Led = new TLedLabel(&form);
        IPC_Led = new TLedLabel(&form);
        handle = RegisterWindowHandle(&form);
        ClSvrMainForm = this;
        MainWindow = this;
    }
    ~StandIn() override
    {
        // Both globals are cleared while the form and its widgets still exist, so no later test
        // can follow a pointer to a dead window.
        ClSvrMainForm = nullptr;
        MainWindow = nullptr;
    }
    HWND Handle() const override { return handle; }
    void LogClientMsg(const QString &t, PClientListEntry, TLogLevel l) override { QueueLog(t, l); }
    void SendToClient(const QString &, const QString &, bool, PClientListEntry, PDataPacket) override {}
    bool IsConnectionActive() const override { return false; }
    void ArrangeLogPanel() override {}
    void ShowBorderPanels() override {}
    TClSvrPageFrame *PageFrame(TClSvrPage p) const override { return frames[p]; }
};

TEST(ClSvrMainRoutines, ConnectionActiveFollowsTheLeds)
{
    StandIn w;
    // This is the free function, not the member of w, which returns false whatever the LEDs show.
    // One lit LED of the two, IPC_Led or Connect_Led, is enough for true.
    EXPECT_FALSE(IsConnectionActive());
    w.IPC_Led->SetLedOn(true);
    EXPECT_TRUE(IsConnectionActive());
    w.IPC_Led->SetLedOn(false);
    w.Connect_Led->SetLedOn(true);
    EXPECT_TRUE(IsConnectionActive());
}

TEST(ClSvrMainRoutines, WaitFormNesting)
{
    StandIn w;
    TWait_Form wait;
    w.form.show();
    // Counts are compared with the value found here, since the test itself ends one below it. From
    // 0 the count runs 1 (show), 1 (hidden control), 0 (close), -1 (extra close), 0 (show), -1
    // (close).
    const qint32 base = WaitFormNesting();
    ShowWaitForm(1, &w.form);
    EXPECT_TRUE(IsWaitFormShown());
    EXPECT_EQ(WaitFormNesting(), base + 1);
    // A hidden control neither counts nor shows.
    QWidget hidden;
    ShowWaitForm(1, &hidden);
    EXPECT_EQ(WaitFormNesting(), base + 1);
    CloseWaitForm();
    EXPECT_FALSE(IsWaitFormShown());
    // More closes than shows: the count goes below 0, the next show still shows, the next
    // close closes at once.
    CloseWaitForm();
    EXPECT_EQ(WaitFormNesting(), base - 1);
    w.form.setEnabled(true);
    ShowWaitForm(1, &w.form);
    EXPECT_TRUE(IsWaitFormShown());
    CloseWaitForm();
    EXPECT_FALSE(IsWaitFormShown());
    EXPECT_EQ(WaitFormNesting(), base - 1);
}

TEST(ClSvrMainRoutines, RecordingRunNeedsTheSetting)
{
    zeltest::TempHome home;
    StandIn w;
    // The instance number opens the record file name: with 3 the name must start with 3_ip_
    // directly after RecordDir, which therefore has to end in a slash.
    SetInstanceNo(3);
    ConfigDir.clear();
    InitClSvrDefs();
    RecordingProps = TRecordingProps();
    // With default properties the run is refused, and all three signs of a run stay off: the tag
    // of Rec_TB, the LED and the open run.
    EXPECT_FALSE(StartRecording(ClSvrSettings.RecordDir));
    EXPECT_EQ(GetTag(w.Rec_TB), 0);
    EXPECT_FALSE(w.RecIn_Led->LedOn());
    EXPECT_FALSE(RecordingRunOpen());

    RecordingProps.Active = true;
    RecordingProps.In = true;
    RecordingProps.Raw = true;
    ASSERT_TRUE(StartRecording(ClSvrSettings.RecordDir));
    EXPECT_EQ(GetTag(w.Rec_TB), 1);
    EXPECT_TRUE(w.RecIn_Led->LedOn());
    EXPECT_TRUE(w.RecordFile.startsWith(ClSvrSettings.RecordDir + QStringLiteral("3_ip_")));
    EXPECT_TRUE(w.RecordFile.endsWith(QStringLiteral(".rec")));
    StopRecording();
    EXPECT_EQ(GetTag(w.Rec_TB), 0);
    EXPECT_FALSE(RecordingRunOpen());

    // A record directory that cannot be made: the run does not start and is not shown.
    ClSvrSettings.RecordDir = home.file(QStringLiteral("file/"));
    // A plain file takes the name, so the directory "file/" cannot be created. Active is still set
    // from the run before, which leaves the directory as the reason for the refusal.
    zeltest::writeFile(home.file(QStringLiteral("file")), "x");
    EXPECT_FALSE(StartRecording(ClSvrSettings.RecordDir));
    EXPECT_EQ(GetTag(w.Rec_TB), 0);
    EXPECT_FALSE(w.RecIn_Led->LedOn());
    RecordingProps = TRecordingProps();
    DoneClSvrDefs();
}

TEST(ClSvrMainRoutines, SendTimersCallTheTicks)
{
    StandIn w;
    CreateSendTimers(
        w, &w.form, [&] { ++w.ayt; }, [&] { ++w.seq; });
    ASSERT_NE(w.AytTimer, nullptr);
    ASSERT_NE(w.SeqTimer, nullptr);
    EXPECT_EQ(w.AytTimer->parent(), &w.form);
    EXPECT_FALSE(w.AytTimer->isActive());
    EXPECT_EQ(w.AytTimer->interval(), 1000);
    // The timer comes stopped with an interval of 1000 ms; 10 ms keeps the wait short. SeqTimer is
    // never started, so seq staying 0 shows that the two ticks are not swapped.
    w.AytTimer->setInterval(10);
    w.AytTimer->start();
    EXPECT_TRUE(zeltest::waitFor([&] { return w.ayt > 0; }));
    EXPECT_EQ(w.seq, 0);
}

TEST(ClSvrLayout, IndicatorsAndTimeLabel)
{
    TCanvasPanelEx p;
    SetMinIndicator(&p, true);
    EXPECT_EQ(GetTag(&p), 1);
    EXPECT_EQ(p.FontColor(), TColor(0x80FF80));
    SetMinIndicator(&p, false);
    EXPECT_EQ(GetTag(&p), 0);
    EXPECT_EQ(p.FontColor(), TColor(0xC0C0C0));

    TBevelLabel l;
    SetTimeLabel(&l, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(l.Caption(), QStringLiteral("02.01.2026 03:04:05"));
    EXPECT_EQ(l.LabelFill->fpKind(), fkSym);
    // An invalid time empties the caption and also takes the fill away, so the label does not keep
    // the look of a set time.
    SetTimeLabel(&l, QDateTime());
    EXPECT_TRUE(l.Caption().isEmpty());
    EXPECT_EQ(l.LabelFill->fpKind(), fkNone);
}

} // namespace
