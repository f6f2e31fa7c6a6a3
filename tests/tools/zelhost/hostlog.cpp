#include "tests/tools/zelhost/hostlog.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/logfile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstring>

std::atomic<bool> HostLogQueueing{false};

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
    if (opts->Gui && !havePort)
        rest << QStringLiteral("--tcp") << QStringLiteral("50001");
    *args = rest;
    return QString();
}

std::unique_ptr<QCoreApplication> CreateHostApplication(int &argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gui") == 0)
            return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

THostLog::THostLog(const THostLogOptions &opts) : m_opts(opts) {}

THostLog::~THostLog()
{
    Stop();
}

bool THostLog::Start(qint32 instance)
{
    if (!m_opts.Log)
        return true;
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
        m_form->SetLogTimer(true, 500);
        m_form->show();
    } else {
        LoadLogProperties();
        m_file = std::make_unique<TDailyLogFile>();
        m_file->SetInstanceNo(instance);
        m_file->StartTimers(500);
        m_file->SetQueueTimer(true, 500);
    }
    HostLogQueueing = true;
    return true;
}

void THostLog::Stop()
{
    if (!m_form && !m_file)
        return;
    HostLogQueueing = false;
    const TLogListEntry closing{QStringLiteral("Zel-Server do close"), lvInfo, true, QDateTime::currentDateTime()};
    if (m_form) {
        m_form->Log_TimerTimer();
        m_form->WriteLog(closing.Text, closing.Level);
        m_form->SetLogTimer(false, 1000);
        // The window stores what is still queued when it goes.
        m_form.reset();
    }
    if (m_file) {
        m_file->SetQueueTimer(false, 1000);
        m_file->WriteQueued();
        m_file->WriteEntry(closing);
        m_file->WriteQueued();
        m_file.reset();
    }
}
