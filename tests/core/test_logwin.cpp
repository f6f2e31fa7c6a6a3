// The log window: daily file and line form, list shortening and limits, frozen output, the day
// change with its maintenance pass, the disk guard, filters, the external programs (stubs
// record their arguments), docking and the notify messages.
#include "core/ui/fr_logset.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/thrd_logdir.h"
#include "core/trafficlog.h"
#include "tests/core/test_logwin_util.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDomDocument>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

const QDate kDay(2026, 12, 16);

// A window receiving the log window's messages.
class TNotifyTarget : public QObject {
public:
    TNotifyTarget() { Handle = RegisterWindowHandle(this); }
    HWND Handle = 0;
    QList<QPair<qintptr, qintptr>> Got;
    bool event(QEvent *e) override
    {
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            if (m->Msg == ProgramProfile().MsgLogWindow)
                Got.append({m->WParam, m->LParam});
            return true;
        }
        return QObject::event(e);
    }
};

class LogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramProfile(profiles::Server());
        cfg = home.path() + "/Karvento/ZelServer/";
        logDir = cfg + "Log_1/";
        ASSERT_TRUE(QDir().mkpath(logDir));
        DefaultLogDir = logDir;
        LogIniFile = cfg + "log_1.ini";
        LogFilterFile = cfg + "logfltlist_1.xml";
        ClearLogQueue();
        LogProps = TLogProperties();
        clock = QDateTime(kDay, QTime(10, 0));
    }
    void TearDown() override
    {
        form.reset();
        ClearLogQueue();
        TMsgDlg::SetAnswerHook(nullptr);
    }
    void make()
    {
        form = std::make_unique<TLog_Form>();
        form->SetInstanceNo(1);
        form->SetFilterListFile(LogFilterFile);
        form->LogFile->Now = [this] { return clock; };
        form->LogFile->FreeSpace = [this](const QString &) { return freeMiB < 0 ? qint64(-1) : freeMiB * 1024 * 1024; };
    }
    // Queues one entry at a fixed time of the clock's day and drains the queue once.
    void log(const QString &text, TLogLevel level = lvInfo, const QTime &t = QTime(10, 11, 12, 345))
    {
        QueueLog(text, level, true, QDateTime(clock.date(), t));
        form->Log_TimerTimer();
    }
    // A daily file as it stands once the window's writer has written what it was handed.
    QString fileText(const QString &path) const
    {
        if (form)
            form->LogFile->Flush();
        return logtest::readText(path);
    }
    QString dailyFile(const QDate &d = kDay) const { return logDir + "1_" + d.toString("yyyy_MM_dd") + ".log"; }
    QStringList listLines() const
    {
        QStringList out;
        TLogListModel *m = form->LogList->LogModel();
        for (qsizetype i = 0; i < m->Count(); ++i)
            out << m->Line(i);
        return out;
    }

    zeltest::TempHome home;
    QString cfg, logDir;
    QDateTime clock;
    qint64 freeMiB = 100000;
    std::unique_ptr<TLog_Form> form;
};

TEST_F(LogWindow, DailyFileHoldsEveryLineWithCrLf)
{
    make();
    log("first\r\n\r\nthird", lvWarn);
    log("second entry", lvError, QTime(10, 11, 13, 7));
    EXPECT_EQ(fileText(dailyFile()), "10:11:12,345 [wrn] first\r\n"
                                     "      \r\n"
                                     "      third\r\n"
                                     "10:11:13,007 [err] second entry\r\n");
    // Empty lines reach only the file.
    EXPECT_EQ(listLines(), QStringList({"10:11:12,345 [wrn] first", "      third", "10:11:13,007 [err] second entry"}));
    EXPECT_EQ(form->LogFile->LogFileName(), dailyFile());
    EXPECT_TRUE(form->LogStatus_Label->text().startsWith("Log-File : "));
    EXPECT_EQ(form->windowTitle(), "[1] Log");
}

TEST_F(LogWindow, ListLineShortenedFileKeepsItAll)
{
    make();
    LogProps.EntryLen = 10;
    log("ABCDEFGHIJKLMNOP");
    ASSERT_EQ(listLines().size(), 1);
    EXPECT_EQ(listLines().first(), "10:11:12,345 [inf] ABCDEFGHI...");
    EXPECT_TRUE(fileText(dailyFile()).contains("[inf] ABCDEFGHIJKLMNOP\r\n"));
    // The detail pane shows the whole text of the selected line.
    form->LogList->selectionModel()->setCurrentIndex(form->LogList->LogModel()->index(0),
                                                     QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(form->DetailMemo->toPlainText(), "ABCDEFGHIJKLMNOP");
}

TEST_F(LogWindow, FrozenOutputStillReachesTheFile)
{
    make();
    form->Stop_TB->click();
    EXPECT_FALSE(form->Running);
    log("while frozen");
    EXPECT_TRUE(listLines().isEmpty());
    EXPECT_TRUE(fileText(dailyFile()).contains("while frozen"));
    form->Start_TB->click();
    log("running again");
    EXPECT_EQ(listLines().size(), 1);
}

TEST_F(LogWindow, ListKeepsAtMostNoOfEntriesLines)
{
    make();
    LogProps.NoOfEntries = 1000;
    for (int i = 0; i <= 1000; ++i)
        QueueLog("n" + QString::number(i), lvInfo);
    form->Log_TimerTimer();
    const QStringList lines = listLines();
    ASSERT_EQ(lines.size(), 1000);
    EXPECT_TRUE(lines.first().endsWith(" n1"));
    EXPECT_TRUE(lines.last().endsWith(" n1000"));
    // One more, written at once: the oldest goes again.
    form->WriteLog("n1001", lvInfo);
    EXPECT_EQ(form->LogList->LogModel()->Count(), 1000);
    EXPECT_TRUE(listLines().first().endsWith(" n2"));
}

// A drain keeps the list at its newest line while it shows it; a list scrolled back stays where
// its reader put it, also when its oldest lines go; back at the bottom it follows again.
TEST_F(LogWindow, DrainFollowsTheNewestLineOnlyFromTheBottom)
{
    make();
    LogProps.NoOfEntries = 1000;
    form->show();
    QScrollBar *bar = form->LogList->verticalScrollBar();
    const auto drain = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            QueueLog("n" + QString::number(i), lvInfo);
        form->Log_TimerTimer();
        QCoreApplication::processEvents();
    };
    drain(0, 300);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    struct TCase {
        const char *name;
        int from, count; // the second drain; 1000 lines and more fill the list
    };
    const TCase cases[] = {{"list not full", 300, 200}, {"oldest lines go", 500, 800}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(10);
        drain(c.from, c.count);
        EXPECT_EQ(bar->value(), 10);
        EXPECT_LT(bar->value(), bar->maximum());
        bar->setValue(bar->maximum());
        drain(c.from + c.count, 5);
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(form->LogList->LogModel()
                        ->Line(form->LogList->LogModel()->Count() - 1)
                        .endsWith(" n" + QString::number(c.from + c.count + 4)));
    }
    EXPECT_EQ(form->LogList->LogModel()->Count(), 1000);
}

// A list shown for the first time on more lines than fit, floating or docked in a pane of a few
// lines, starts at its newest line and follows the lines that come; a reader who scrolls up
// stops it, and a close and a new show start it at the newest line again.
TEST_F(LogWindow, FirstShownListStartsAtTheNewestLineAndFollows)
{
    const bool dockedCases[] = {false, true};
    for (const bool docked : dockedCases) {
        SCOPED_TRACE(docked ? "docked" : "floating");
        make();
        QWidget site;
        site.resize(600, 90);
        form->SetDockSite(&site);
        for (int i = 0; i < 200; ++i)
            QueueLog("n" + QString::number(i), lvInfo);
        form->Log_TimerTimer(); // drained while nothing shows the list
        if (docked) {
            site.show();
            form->DockLogWindow(true);
        } else {
            form->show();
        }
        QScrollBar *bar = form->LogList->verticalScrollBar();
        const auto newestShown = [&] {
            const QModelIndex last = form->LogList->model()->index(form->LogList->model()->rowCount() - 1, 0);
            const QRect r = form->LogList->visualRect(last);
            return r.top() >= 0 && r.bottom() < form->LogList->viewport()->height();
        };
        ASSERT_TRUE(zeltest::waitFor([&] { return bar->maximum() > 0; }));
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(newestShown());
        form->WriteLog("n200", lvInfo);
        QueueLog("n201", lvInfo);
        form->Log_TimerTimer();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(newestShown());
        // Scrolled to the top by its reader: it stays there.
        bar->setValue(0);
        QueueLog("n202", lvInfo);
        form->Log_TimerTimer();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), 0);
        // Closed and shown again on new lines: the newest line again.
        form->close();
        for (int i = 0; i < 100; ++i)
            QueueLog("m" + QString::number(i), lvInfo);
        form->Log_TimerTimer();
        form->show();
        ASSERT_TRUE(zeltest::waitFor([&] { return bar->maximum() > 0; }));
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(newestShown());
        form.reset();
        ClearLogQueue();
    }
}

// The window at its default size with drained lines (short, cut, continued, coloured), for a
// look by eye (run by hand with RACK_GRAB_DIR set).
TEST_F(LogWindow, GrabDrainedLines)
{
    const QString dir = qEnvironmentVariable("RACK_GRAB_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "RACK_GRAB_DIR not set";
    make();
    LogProps.EntryLen = 60;
    LogProps.EntryColor = true;
    const TLogLevel levels[] = {lvSys, lvError, lvWarn, lvInfo, lvDebug};
    for (int i = 0; i < 40; ++i)
        QueueLog(i % 7 == 3 ? "first line " + QString::number(i) + "\r\nits second line"
                            : "line " + QString::number(i) + QString(i % 3 == 0 ? 90 : 10, QLatin1Char('x')),
                 levels[i % 5], true, QDateTime(kDay, QTime(10, 0, i)));
    form->show();
    form->Log_TimerTimer();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->grab().save(dir + "/logwin_drained.png"));
}

// Drains into a full list: the list holds the newest NoOfEntries lines in order and the model
// reports consistent changes (checked by Qt's model tester); a selected line is kept selected as
// the lines move up.
TEST_F(LogWindow, FullListTakesNewLinesInOrder)
{
    struct TCase {
        const char *name;
        int second;   // lines drained into the full list
        int keep;     // NoOfEntries for the second drain
        bool select;  // a line selected before
        bool shifted; // rows moved in place (no removal)
    };
    const TCase cases[] = {
        {"a few", 30, 100, false, true},
        {"more than the list holds", 250, 100, false, true},
        {"a smaller list", 10, 50, false, false},
        {"with a selection", 30, 100, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        TLogListModel *m = form->LogList->LogModel();
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        LogProps.NoOfEntries = 100;
        for (int i = 0; i < 100; ++i)
            QueueLog("n" + QString::number(i), lvInfo);
        form->Log_TimerTimer();
        ASSERT_EQ(m->rowCount(), 100);
        if (c.select)
            form->LogList->selectionModel()->select(m->index(50), QItemSelectionModel::ClearAndSelect);
        LogProps.NoOfEntries = c.keep;
        for (int i = 100; i < 100 + c.second; ++i)
            QueueLog("n" + QString::number(i), lvInfo);
        form->Log_TimerTimer();
        const int last = 100 + c.second - 1;
        const int first = last - c.keep + 1;
        ASSERT_EQ(m->rowCount(), c.keep);
        for (int r = 0; r < c.keep; ++r) {
            ASSERT_TRUE(m->Line(r).endsWith(" n" + QString::number(first + r))) << r;
            ASSERT_EQ(m->data(m->index(r), Qt::DisplayRole).toString(), m->Line(r)) << r;
            ASSERT_EQ(m->Entry(r)->Text, "n" + QString::number(first + r)) << r;
        }
        if (c.select) {
            const QList<int> rows = form->LogList->SelectedRows();
            ASSERT_EQ(rows.size(), 1);
            EXPECT_TRUE(m->Line(rows.first()).endsWith(" n50"));
        }
        form.reset();
        ClearLogQueue();
    }
}

TEST_F(LogWindow, WriteLogIgnoresTheLevelThreshold)
{
    make();
    LogProps.LogLevel = lvInfo;
    log("not queued", lvDebug);
    form->WriteLog("do close", lvDebug, true, QDateTime(kDay, QTime(9, 0)));
    EXPECT_EQ(fileText(dailyFile()), "09:00:00,000 [dbg] do close\r\n");
}

TEST_F(LogWindow, DayChangeStartsNewFileAndOneMaintenancePass)
{
    make();
    log("day one");
    LogProps.ZipArchive = true;
    const QString first = dailyFile();
    clock = QDateTime(kDay.addDays(1), QTime(0, 0, 1));
    log("day two");
    const QString second = dailyFile(kDay.addDays(1));
    EXPECT_EQ(form->LogFile->LogFileName(), second);
    EXPECT_TRUE(form->Thread_Timer->isActive());
    // The files handed to the pass: the older daily files, not the new one.
    EXPECT_EQ(form->LogFile->NewFiles(), QStringList({QFileInfo(first).fileName()}));
    EXPECT_TRUE(fileText(second).contains("day two"));
    // The pass (500 ms later) packs yesterday's file and removes it.
    const QString zip = logDir + "log_1_2026_12_16.zip";
    EXPECT_TRUE(zeltest::waitFor([&] { return QFile::exists(zip) && !QFile::exists(first); }, 20000));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_TRUE(
        zeltest::waitFor([&] { return form->LogFile->LogDirThread() && form->LogFile->LogDirThread()->Finished(); }));
}

TEST_F(LogWindow, RestartOnTheSameDayAppendsWithoutMaintenance)
{
    ASSERT_TRUE(zeltest::writeFile(dailyFile(), "earlier\r\n"));
    make();
    log("later");
    EXPECT_EQ(fileText(dailyFile()), "earlier\r\n10:11:12,345 [inf] later\r\n");
    EXPECT_FALSE(form->Thread_Timer->isActive());
    EXPECT_TRUE(form->LogFile->NewFiles().isEmpty());
}

TEST_F(LogWindow, DiskGuardWritesItsLineOnceAndResumes)
{
    make();
    log("stored 1");
    struct Step {
        qint64 freeMiB;
        bool fileLogging;
    };
    // Below 2 x 1014 MiB, or unknown, the disk counts as full.
    for (const Step &s : {Step{2027, false}, Step{-1, false}, Step{2028, true}, Step{-1, false}, Step{50000, true}}) {
        freeMiB = s.freeMiB;
        form->CheckLog_TimerTimer();
        EXPECT_EQ(form->LogFile->FileLogging(), s.fileLogging) << s.freeMiB;
        log(QStringLiteral("line at %1").arg(s.freeMiB));
    }
    EXPECT_EQ(fileText(dailyFile()), "10:11:12,345 [inf] stored 1\r\n"
                                     "Disk full : lower than 2GB free"
                                     "10:11:12,345 [inf] line at 2028\r\n"
                                     "Disk full : lower than 2GB free"
                                     "10:11:12,345 [inf] line at 50000\r\n");
    // Every line was shown.
    EXPECT_EQ(listLines().size(), 6);
}

TEST_F(LogWindow, LogPathAndViewerFromTheLogIni)
{
    const QString other = home.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(zeltest::writeFile(
        LogIniFile,
        ("[General]\nLogPath=" + other + "\nMirvolaPath=" + home.path() + "/no-viewer\nEntryLen=12\n").toUtf8()));
    make();
    EXPECT_EQ(LogProps.LogPath, other + "/");
    EXPECT_TRUE(LogProps.MirvolaPath.isEmpty());
    EXPECT_TRUE(MirvolaExe.isEmpty());
    EXPECT_EQ(LogProps.EntryLen, 12);
    EXPECT_EQ(LogProps.NoOfEntries, 5000);
    ASSERT_NE(LogSetting_Frame, nullptr);
    EXPECT_EQ(LogSetting_Frame->Props.LogPath, other + "/");
    log("moved");
    EXPECT_TRUE(QFile::exists(other + "/1_2026_12_16.log"));

    // A log path that is no directory falls back to the instance's default.
    form.reset();
    ASSERT_TRUE(zeltest::writeFile(LogIniFile, "[General]\nLogPath=/nonexistent/zel\n"));
    make();
    EXPECT_EQ(LogProps.LogPath, logDir);
}

// ---- filters ----------------------------------------------------------------------------------

struct FilterCase {
    const char *name;
    QList<TLogFilter> filters;
    bool buttonDown;
    QString line;
    bool shown;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogWindowFilter : public LogWindow, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(LogWindowFilter, ShowsOnlyPassingLinesAndStoresAll)
{
    const FilterCase &c = GetParam();
    make();
    for (const TLogFilter &f : c.filters)
        form->FilterForm->Filters.push_back(std::make_unique<TLogFilter>(f));
    form->Filter_TB->setChecked(c.buttonDown);
    log(c.line);
    EXPECT_EQ(listLines().size(), c.shown ? 1 : 0);
    EXPECT_TRUE(fileText(dailyFile()).contains(c.line));
}

const TLogFilter kErr{"ERR", true, false, false};
const TLogFilter kAbcCase{"abc", true, true, false};
const TLogFilter kNotTimeout{"Timeout", true, false, true};
const TLogFilter kInactive{"line", false, false, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, LogWindowFilter,
    ::testing::Values(FilterCase{"SecondFilterCaseSensitive", {kErr, kAbcCase}, true, "xabcx", true},
                      FilterCase{"UpperCaseMissesCaseFilter", {kErr, kAbcCase}, true, "XABCX", false},
                      FilterCase{"CaseInsensitiveMatch", {kErr, kAbcCase}, true, "an eRr here", true},
                      FilterCase{"NotHidesMatch", {kNotTimeout}, true, "connect TIMEOUT", false},
                      FilterCase{"NotShowsOthers", {kNotTimeout}, true, "all fine", true},
                      FilterCase{"AllInactiveShowNothing", {kInactive}, true, "a line", false},
                      FilterCase{"ButtonUpShowsAll", {kInactive}, false, "a line", true},
                      FilterCase{"NoFiltersShowAll", {}, true, "a line", true},
                      FilterCase{"NonAsciiKeepsCase", {TLogFilter{"ä", true, false, false}}, true, "Ä", false}),
    [](const ::testing::TestParamInfo<FilterCase> &i) { return std::string(i.param.name); });

TEST_F(LogWindow, FilterButtonReleasedWithoutActiveFilter)
{
    make();
    form->FilterForm->Filters.push_back(std::make_unique<TLogFilter>(kInactive));
    form->Filter_TB->click();
    EXPECT_FALSE(form->Filter_TB->isChecked());
    form->FilterForm->Filters.push_back(std::make_unique<TLogFilter>(kErr));
    form->Filter_TB->click();
    EXPECT_TRUE(form->Filter_TB->isChecked());
}

TEST_F(LogWindow, FirstShowReadsFiltersAndFilterActPressesTheButton)
{
    ASSERT_TRUE(zeltest::writeFile(LogFilterFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<logfilterlist>\n"
                                                  "  <logfilter_entry><sFilter>rcvd</sFilter><bActive>1</bActive>"
                                                  "<bCase>0</bCase><bNot>0</bNot></logfilter_entry>\n"
                                                  "</logfilterlist>\n"));
    ASSERT_TRUE(zeltest::writeFile(LogIniFile, "[General]\nFilterAct=1\n"));
    make();
    form->show();
    ASSERT_EQ(form->FilterForm->Filters.size(), 1u);
    EXPECT_TRUE(form->FilterForm->Loaded);
    EXPECT_TRUE(form->Filter_TB->isChecked());
    log("rcvd: [3] 414243");
    log("event : joined");
    EXPECT_EQ(listLines().size(), 1);
}

// ---- external programs ------------------------------------------------------------------------

TEST_F(LogWindow, FileManagerAndViewerGetOneArgumentEach)
{
    const QString stubDir = home.path() + "/bin";
    ASSERT_TRUE(logtest::installStub("pcmanfm", stubDir + "/pcmanfm"));
    const QString viewerDir = home.path() + "/viewer";
    ASSERT_TRUE(logtest::installStub("mirvola64", viewerDir + "/mirvola64"));
    const QString stubLog = home.path() + "/stub.log";
    logtest::EnvVar path("PATH", (stubDir + ":" + qgetenv("PATH")).toUtf8());
    logtest::EnvVar logVar("ZEL_STUB_LOG", stubLog.toUtf8());
    // A log directory whose name a shell would split and expand.
    DefaultLogDir = cfg + "Log 1; echo $HOME/";
    ASSERT_TRUE(QDir().mkpath(DefaultLogDir));
    ASSERT_TRUE(zeltest::writeFile(LogIniFile, ("[General]\nMirvolaPath=" + viewerDir + "\n").toUtf8()));
    make();
    EXPECT_EQ(MirvolaExe, viewerDir + "/mirvola64");
    form->show();
    EXPECT_TRUE(form->Mirvola_TB->isEnabled());
    log("something");

    form->LogDir_TB->click();
    EXPECT_TRUE(zeltest::waitFor([&] { return logtest::readText(stubLog).contains("pcmanfm"); }));
    form->Mirvola_TB->click();
    EXPECT_TRUE(zeltest::waitFor([&] { return logtest::readText(stubLog).contains("mirvola64"); }));
    const QString got = logtest::readText(stubLog);
    EXPECT_TRUE(got.contains("pcmanfm [" + DefaultLogDir + "]\n")) << qPrintable(got);
    EXPECT_TRUE(got.contains("mirvola64 [-f] [" + form->LogFile->LogFileName() + "]\n")) << qPrintable(got);
}

TEST_F(LogWindow, SettingsFrameUpdatesTheViewerButton)
{
    const QString viewerDir = home.path() + "/viewer";
    ASSERT_TRUE(QDir().mkpath(viewerDir));
    ASSERT_TRUE(zeltest::writeFile(LogIniFile, ("[General]\nMirvolaPath=" + viewerDir + "\n").toUtf8()));
    make();
    form->show();
    EXPECT_FALSE(form->Mirvola_TB->isEnabled());
    // The viewer appears; the settings dialog closes and the frame rebuilds the path.
    ASSERT_TRUE(logtest::installStub("mirvola64", viewerDir + "/mirvola64"));
    ASSERT_NE(LogSetting_Frame, nullptr);
    LogSetting_Frame->UpdateViewer();
    EXPECT_TRUE(form->Mirvola_TB->isEnabled());
}

TEST_F(LogWindow, CaptionPrefixedOnceHoweverOftenTheNumberIsSet)
{
    make();
    form->SetInstanceNo(1);
    form->SetInstanceNo(3);
    EXPECT_EQ(form->windowTitle(), "[3] Log");
    EXPECT_EQ(form->InstanceNo, 3);
}

// A line stamped before midnight but drained after it belongs to the file of its own day.
TEST_F(LogWindow, LineStampedBeforeMidnightStaysInItsDay)
{
    make();
    clock = QDateTime(kDay.addDays(1), QTime(0, 0, 0, 400));
    QueueLog("late", lvInfo, true, QDateTime(kDay, QTime(23, 59, 59, 900)));
    QueueLog("early", lvInfo, true, QDateTime(kDay.addDays(1), QTime(0, 0, 0, 100)));
    form->Log_TimerTimer();
    EXPECT_EQ(fileText(dailyFile()), "23:59:59,900 [inf] late\r\n");
    EXPECT_EQ(fileText(dailyFile(kDay.addDays(1))), "00:00:00,100 [inf] early\r\n");
    // An entry without a time takes the clock for its stamp and its file.
    form->WriteLog("now", lvInfo, true, QDateTime());
    EXPECT_TRUE(fileText(dailyFile(kDay.addDays(1))).endsWith("00:00:00,400 [inf] now\r\n"));
}

TEST_F(LogWindow, ViewerButtonDisabledWithoutViewer)
{
    const QString viewerDir = home.path() + "/viewer";
    ASSERT_TRUE(QDir().mkpath(viewerDir)); // exists, but holds no viewer
    ASSERT_TRUE(zeltest::writeFile(LogIniFile, ("[General]\nMirvolaPath=" + viewerDir + "\n").toUtf8()));
    make();
    form->show();
    EXPECT_FALSE(form->Mirvola_TB->isEnabled());
    // A file manager that cannot be found is logged, nothing else happens.
    logtest::EnvVar path("PATH", (home.path() + "/empty").toUtf8());
    ClearLogQueue();
    form->LogDir_TB->click();
    const QList<TLogListEntry> queued = TakeLogEntries();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_TRUE(queued.first().Text.startsWith("open log directory failed"));
}

// ---- docking, closing, list ---------------------------------------------------------------------

TEST_F(LogWindow, DockFloatAndCloseNotifyTheMainWindow)
{
    TNotifyTarget target;
    QWidget site;
    make();
    form->SetNotifyHandle(target.Handle);
    EXPECT_FALSE(form->Dock_TB->isVisibleTo(form.get()));
    form->SetDockSite(&site);
    EXPECT_TRUE(form->Dock_TB->isVisibleTo(form.get()));
    form->show();
    form->setGeometry(120, 130, 520, 410);

    form->Dock_TB->click();
    EXPECT_EQ(form->parentWidget(), &site);
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(ReadInstRegInteger("DimWidth_main_log_1", 0), 520);

    form->Dock_TB->click();
    EXPECT_TRUE(form->isWindow());
    EXPECT_FALSE(form->Dock_TB->isChecked());
    EXPECT_TRUE(zeltest::waitFor([&] { return !target.Got.isEmpty(); }));
    EXPECT_EQ(target.Got.first(), qMakePair(qintptr(LogActFloated), qintptr(1)));

    log("goes with the close");
    form->close();
    EXPECT_TRUE(zeltest::waitFor([&] { return target.Got.size() == 2; }));
    EXPECT_EQ(target.Got.last(), qMakePair(qintptr(LogActClosed), qintptr(0)));
    EXPECT_EQ(form->LogList->LogModel()->Count(), 0);
    EXPECT_TRUE(ReadInstRegInteger("main_log_splitter_1", -1) >= 0);
}

TEST_F(LogWindow, SplitViewTakesTheStoredListHeight)
{
    ASSERT_TRUE(WriteInstRegInteger("main_log_splitter_1", 123));
    make();
    form->show();
    EXPECT_FALSE(form->Memo_Panel->isVisible());
    form->SetSplitView(true);
    EXPECT_TRUE(form->Memo_Panel->isVisible());
    EXPECT_EQ(form->Log_Splitter->sizes().value(0), 123);
    form->SetSplitView(false);
    EXPECT_FALSE(form->Memo_Panel->isVisible());
}

TEST_F(LogWindow, WithoutAnyLogDirectoryNothingIsWrittenElsewhere)
{
    DefaultLogDir.clear();
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(home.path());
    make();
    log("nowhere to go");
    QDir::setCurrent(cwd);
    EXPECT_TRUE(form->LogFile->LogFileName().isEmpty());
    EXPECT_TRUE(QDir(home.path()).entryList({"*.log"}, QDir::Files).isEmpty());
    // The line is shown, with the reason why it is not stored.
    const QStringList lines = listLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).endsWith("nowhere to go"));
    EXPECT_TRUE(lines.at(1).contains("[err] write log file failed: no log directory"));
}

TEST_F(LogWindow, SelectionKeysAndCopy)
{
    make();
    for (int i = 0; i < 4; ++i)
        QueueLog("l" + QString::number(i), lvInfo, true, QDateTime(kDay, QTime(8, 0)));
    form->Log_TimerTimer();
    TMyListbox *list = form->LogList;
    list->selectionModel()->setCurrentIndex(list->LogModel()->index(0), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedRows(), QList<int>({0, 1}));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->SelectedRows(), QList<int>({2}));
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(list->SelectedRows(), QList<int>({3}));
    list->selectionModel()->select(list->LogModel()->index(1), QItemSelectionModel::Select);
    form->Copy_TB->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "08:00:00,000 [inf] l1\n08:00:00,000 [inf] l3");
    form->Clear_TB->click();
    EXPECT_EQ(list->LogModel()->Count(), 0);
    EXPECT_TRUE(form->DetailMemo->toPlainText().isEmpty());
}

TEST_F(LogWindow, QueuedLinesAreStoredWhenTheWindowGoes)
{
    make();
    QueueLog("last words", lvInfo, true, QDateTime(kDay, QTime(23, 0)));
    form.reset();
    EXPECT_EQ(fileText(dailyFile()), "23:00:00,000 [inf] last words\r\n");
}

// ---- drain budget, floods, traffic lines -------------------------------------------------------

// A tick takes at most its budget; the rest follows on the next ticks, and the file holds every
// line in order.
TEST_F(LogWindow, DrainTickKeepsItsBudgetAndTheRestFollows)
{
    make();
    struct Budget {
        const char *what;
        qsizetype entries;
        qint32 ms;
        qsizetype bytes;
        qsizetype firstTick;
    };
    // Entries of 300 characters (600 bytes).
    const Budget budgets[] = {
        {"by entries", 10, 1000000, 0, 10},
        {"by bytes once the time is spent", 1000, 0, 1000, 2},
        {"the first entry always", 1000, 0, 0, 1},
    };
    int n = 0;
    QStringList want;
    for (const Budget &b : budgets) {
        form->DrainBudgetEntries = b.entries;
        form->DrainBudgetMs = b.ms;
        form->DrainBudgetBytes = b.bytes;
        const qsizetype before = form->LogList->LogModel()->Count();
        for (int i = 0; i < 25; ++i, ++n) {
            const QString text = QString::number(n).leftJustified(300, QLatin1Char('.'));
            QueueLog(text, lvInfo, true, QDateTime(kDay, QTime(9, 0)));
            want << "09:00:00,000 [inf] " + text;
        }
        form->Log_TimerTimer();
        EXPECT_EQ(form->LogList->LogModel()->Count() - before, b.firstTick) << b.what;
        EXPECT_EQ(LogQueueCount(), 25 - b.firstTick) << b.what;
        EXPECT_TRUE(zeltest::waitFor([&] { return LogQueueCount() == 0; })) << b.what;
        EXPECT_EQ(form->LogList->LogModel()->Count() - before, 25) << b.what;
    }
    EXPECT_EQ(fileText(dailyFile()), want.join("\r\n") + "\r\n");
    // Stopping the log timer stops the ticks that follow; the window stores the rest when it goes.
    form->DrainBudgetEntries = 1;
    for (int i = 0; i < 5; ++i)
        QueueLog("tail " + QString::number(i), lvInfo, true, QDateTime(kDay, QTime(9, 1)));
    form->Log_TimerTimer();
    form->SetLogTimer(false, 1000);
    QTest::qWait(50);
    EXPECT_EQ(LogQueueCount(), 4);
    form.reset();
    EXPECT_TRUE(logtest::readText(dailyFile()).endsWith("09:01:00,000 [inf] tail 3\r\n09:01:00,000 [inf] tail 4\r\n"));
}

// A flood of large lines through the running log timer: every line reaches the file whole and in
// order; the list keeps its newest lines, each holding only what it shows.
TEST_F(LogWindow, FloodReachesTheFileAndListRowsStaySmall)
{
    make();
    LogProps.NoOfEntries = 1000;
    const int count = 2000;
    const qsizetype chars = 10000;
    ASSERT_LT(count * chars * 2, LogQueueByteCap);
    for (int i = 0; i < count; ++i)
        QueueLog(QString::number(i).leftJustified(chars, QLatin1Char('-')), lvInfo, true, QDateTime(kDay, QTime(7, 0)));
    form->SetLogTimer(true, 20);
    EXPECT_TRUE(zeltest::waitFor([&] { return LogQueueCount() == 0; }, 60000));
    form->SetLogTimer(false, 1000);
    form->LogFile->Flush();
    const QList<QByteArray> stored = zeltest::readFile(dailyFile()).split('\n');
    ASSERT_EQ(stored.size(), count + 1);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(stored[i],
                  "07:00:00,000 [inf] " + QString::number(i).leftJustified(chars, QLatin1Char('-')).toLatin1() + "\r")
            << i;
    TLogListModel *m = form->LogList->LogModel();
    ASSERT_EQ(m->Count(), 1000);
    EXPECT_TRUE(m->Line(0).startsWith("07:00:00,000 [inf] 1000-"));
    // The prefix, EntryLen characters (the blank among them) and the mark.
    EXPECT_EQ(m->Line(999).size(), QString("07:00:00,000 [inf]").size() + LogProps.EntryLen + 3);
    EXPECT_TRUE(m->Line(999).endsWith("-..."));
    EXPECT_EQ(m->Entry(999)->Text.size(), LogDetailTextMax + 3);
    form->LogList->selectionModel()->setCurrentIndex(m->index(999), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(form->DetailMemo->toPlainText(),
              QString::number(1999).leftJustified(LogDetailTextMax, QLatin1Char('-')) + "...");
}

// A burst of traffic lines larger than the queue's bounds, drained by the running log timer:
// the connect, error and disconnect lines reach the file, and the drops are told there by
// "<n> log lines dropped" lines whose counts and the stored traffic lines add up to the burst.
TEST_F(LogWindow, BurstKeepsStatusLinesAndTellsTheDrops)
{
    make();
    const int burst = LogQueueCap * 2;
    const QDateTime t(kDay, QTime(8, 0));
    QueueLog("[0]-127.0.0.1.4000 Client joined", lvInfo, true, t);
    for (int i = 0; i < burst; ++i) {
        QueueTrafficLog("[0]-127.0.0.1.4000 rcvd: [2]", QByteArray("hi"), true, true, lvInfo, t);
        if (i == burst / 2)
            QueueLog("[0]-127.0.0.1.4000 Error 104", lvError, true, t);
    }
    QueueLog("[0]-127.0.0.1.4000 Socket closed", lvInfo, true, t);
    form->SetLogTimer(true, 20);
    EXPECT_TRUE(zeltest::waitFor([&] { return LogQueueCount() == 0; }, 60000));
    form->SetLogTimer(false, 1000);
    const QStringList lines = fileText(dailyFile()).split("\r\n", Qt::SkipEmptyParts);
    qsizetype rcvd = 0, told = 0;
    QStringList status;
    static const QRegularExpression note("^10:00:00,000 \\[wrn\\] (\\d+) log lines dropped$");
    for (const QString &l : lines) {
        if (l == "08:00:00,000 [inf] [0]-127.0.0.1.4000 rcvd: [2] 6869 hi")
            ++rcvd;
        else if (const QRegularExpressionMatch m = note.match(l); m.hasMatch())
            told += m.captured(1).toLongLong();
        else
            status << l;
    }
    EXPECT_EQ(status, QStringList({"08:00:00,000 [inf] [0]-127.0.0.1.4000 Client joined",
                                   "08:00:00,000 [err] [0]-127.0.0.1.4000 Error 104",
                                   "08:00:00,000 [inf] [0]-127.0.0.1.4000 Socket closed"}));
    EXPECT_GT(told, 0);
    EXPECT_EQ(rcvd + told, burst);
    EXPECT_TRUE(lines.last().contains(" log lines dropped")) << qPrintable(lines.last());
}

// A traffic line queued with its data raw is shown and stored as the same line queued as text.
TEST_F(LogWindow, RawTrafficLineShownAndStoredLikeItsText)
{
    make();
    LogProps.EntryLen = 40;
    const QByteArray data = QByteArray("GET / HTTP/1.0\r\n\r\n") + QByteArray(3000, 'x');
    const QTime t(11, 0);
    for (const auto &[hex, text] : {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}}) {
        QueueTrafficLog("[1]-127.0.0.1.5000 rcvd: [3020]", data, hex, text, lvInfo, QDateTime(kDay, t));
        QString plain = "[1]-127.0.0.1.5000 rcvd: [3020]";
        if (hex) {
            plain += ' ';
            AppendTrafficHex(plain, data);
        }
        if (text) {
            plain += ' ';
            AppendTrafficText(plain, data);
        }
        QueueLog(plain, lvInfo, true, QDateTime(kDay, t));
    }
    form->Log_TimerTimer();
    const QStringList shown = listLines();
    ASSERT_EQ(shown.size(), 6);
    TLogListModel *m = form->LogList->LogModel();
    for (int i = 0; i < 6; i += 2) {
        EXPECT_EQ(shown[i], shown[i + 1]) << i;
        EXPECT_EQ(m->Entry(i)->Text, m->Entry(i + 1)->Text) << i;
    }
    EXPECT_EQ(shown[2], "11:00:00,000 [inf] [1]-127.0.0.1.5000 rcvd: [3020] GET / H...");
    const QStringList fileLines = fileText(dailyFile()).split("\r\n");
    ASSERT_EQ(fileLines.size(), 7);
    for (int i = 0; i < 6; i += 2)
        EXPECT_EQ(fileLines[i], fileLines[i + 1]) << i;
    EXPECT_TRUE(fileLines[2].endsWith(" GET / HTTP/1.0...." + QString(3000, 'x')));
}

} // namespace

namespace {

// The client's window icon, as its main loads it from "Icons/" beside the executables: one
// image for each size a window manager asks for, drawn opaque in the middle.
TEST(ProgramIcons, ClientIconLoadsInItsThreeSizes)
{
    const QString path = zeltest::binDir() + "/Icons/ZelClient.ico";
    const QIcon icon(path);
    ASSERT_FALSE(icon.isNull()) << path.toStdString();
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
    for (const int n : {16, 32, 48}) {
        const QImage img = icon.pixmap(QSize(n, n)).toImage();
        ASSERT_EQ(img.size(), QSize(n, n));
        EXPECT_EQ(qAlpha(img.pixel(n / 2, n / 4)), 255) << n; // the letter
        EXPECT_EQ(qAlpha(img.pixel(n / 2, n / 2)), 255) << n; // the fill
        EXPECT_NE(img.pixel(n / 2, n / 4), img.pixel(n / 2, n / 2)) << n;
    }
}

} // namespace
