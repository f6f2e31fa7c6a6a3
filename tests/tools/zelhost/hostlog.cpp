/*
 * Moves entries from the shared log queue to standard output and, depending on the options, on to
 * a log window or a daily file. Start sets up that second target and a timer whose ticks call
 * Drain; HostDrainLog runs the same pass on demand through g_log, which is set only between Start
 * and Stop. Producers just queue: HostLine adds an entry, and HostWaitForLogRoom holds a receive
 * thread back until passes have made room. Stop has to run the last pass itself, because Drain
 * does nothing once m_running is cleared.
 */
#include "tests/tools/zelhost/hostlog.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/logfile.h"
#include "core/regsettings.h"
#include "core/trafficlog.h"
#include "core/ui/frm_log.h"
#include "platform/TThread.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// The running printer (GUI thread).
THostLog *g_log = nullptr;

// The printed form of an entry: a traffic entry's head with its hex text as far as a line keeps
// it; every other entry as it stands.
QString printedText(const TLogListEntry &e)
{
    if (!e.DataHex)
        return e.Text;
    return e.Text + QLatin1Char(' ') + TrafficLogHex(e.Data.constData(), qint32(e.Data.size()), LogProps.EntryLen);
}

} // namespace

// Rebuilds args without the two flags and keeps the order of the rest. The returned text is empty
// on every path, so it has the same form as the other option parsers but reports no error.
QString TakeLogOptions(QStringList *args, THostLogOptions *opts)
{
    QStringList rest;
    bool havePort = false;
    for (const QString &a : std::as_const(*args)) {
        if (a == QLatin1String("--log")) {
            opts->Log = true;
        } else if (a == QLatin1String("--gui")) {
            opts->Log = true;
            opts->Gui = true;
        } else {
            if (a == QLatin1String("--tcp") || a == QLatin1String("--udp"))
                havePort = true;
            rest << a;
        }
    }
    // Gives ParseHostOptions the port it insists on: "--gui --echo" leaves here as "--echo --tcp
    // 50001", while "--gui --udp 7000" keeps its own port.
    if (opts->Gui && !havePort)
        rest << QStringLiteral("--tcp") << QStringLiteral("50001");
    *args = rest;
    return QString();
}

// Scans the raw argv because the kind of application object must be settled before app.arguments()
// can be used. argc is passed on by reference and Qt keeps that reference, so the caller's
// variable must outlive the returned object.
std::unique_ptr<QCoreApplication> CreateHostApplication(int &argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gui") == 0)
            return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

void HostLine(const QString &line)
{
    QueueLog(line, lvInfo);
}

void HostDrainLog()
{
    if (g_log)
        g_log->Drain();
}

// The wait begins once more than half of LogQueueCap entries are queued and ends after at most
// 2000 sleeps, whether or not room was made.
void HostWaitForLogRoom()
{
    // Bounded, so a printer that has gone (the end of the run) never holds a receive thread.
    for (int i = 0; i < 2000 && LogQueueCount() > LogQueueCap / 2; ++i)
        TThread::Sleep(1);
}

THostLog::THostLog(const THostLogOptions &opts) : m_opts(opts) {}

THostLog::~THostLog()
{
    Stop();
}

// With instance 1 the paths become Log_1/, logfltlist_1.xml and log_1.ini under ConfigDir, and
// they are set before the window or file object is created. A directory that cannot be made is
// only reported; the start goes on and returns true.
bool THostLog::Start(qint32 instance)
{
    if (m_opts.Log) {
        SetInstanceNo(instance);
        ConfigDir = GetConfigDir();
        const QString n = QString::number(instance);
        DefaultLogDir = ConfigDir + QStringLiteral("Log_") + n + QLatin1Char('/');
        LogFilterFile = ConfigDir + QStringLiteral("logfltlist_") + n + QStringLiteral(".xml");
        LogIniFile = ConfigDir + QStringLiteral("log_") + n + QStringLiteral(".ini");
        if (!QDir().mkpath(DefaultLogDir))
            std::fprintf(stderr, "zelhost: create log directory failed: %s\n", qPrintable(DefaultLogDir));
        if (m_opts.Gui) {
            m_form = std::make_unique<TLog_Form>();
            m_form->SetInstanceNo(instance);
            m_form->SetFilterListFile(LogFilterFile);
            // The host drains the queue; the window only writes what it is handed.
            m_form->SetLogTimer(false, 500);
            m_form->show();
        } else {
            LoadLogProperties();
            m_file = std::make_unique<TDailyLogFile>();
            m_file->SetInstanceNo(instance);
            m_file->StartTimers(500);
        }
    }
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(5);
    // The timer fires only while an event loop runs; outside it, as during the server's shutdown,
    // HostDrainLog has to be called. Capturing this is sound because the object owns the timer.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Drain(); });
    m_timer->start();
    m_running = true;
    g_log = this;
    return true;
}

void THostLog::Drain()
{
    if (!m_running)
        return;
    // Taken as they are: a traffic entry keeps its data raw, so only what a line shows is made.
    const QList<TLogListEntry> entries = TakeLogEntries(LogQueueCap + 1, LogQueueByteCap);
    if (entries.isEmpty())
        return;
    QByteArray out;
    for (const TLogListEntry &e : entries) {
        // The copy holds the finished text and no raw data, so the window or file gets the same
        // line as standard output.
        TLogListEntry line{printedText(e), e.Level, e.Flag, e.Time};
        out += line.Text.toUtf8();
        out += '\n';
        if (m_form)
            m_form->WriteEntry(line);
        else if (m_file)
            m_file->QueueEntry(line);
    }
    // The whole pass goes out in one write and one flush, however many entries it took.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

void THostLog::Stop()
{
    if (!m_running)
        return;
    // Must come before m_running is cleared, or the entries still queued would not be printed.
    Drain();
    m_running = false;
    // Another printer started later may have taken over g_log, and it then stays in place.
    if (g_log == this)
        g_log = nullptr;
    m_timer.reset();
    // Handed straight to the window or file and not queued, so this line does not appear on
    // standard output.
    const TLogListEntry closing{QStringLiteral("Zel-Server do close"), lvInfo, true, QDateTime::currentDateTime()};
    if (m_form) {
        m_form->WriteLog(closing.Text, closing.Level);
        m_form.reset();
    }
    if (m_file) {
        m_file->WriteEntry(closing);
        m_file->Flush();
        m_file.reset();
    }
}
