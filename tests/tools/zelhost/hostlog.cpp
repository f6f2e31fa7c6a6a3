#include "tests/tools/zelhost/hostlog.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/ui/frm_log.h"
#include "core/regsettings.h"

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
    bool log = false;
    bool gui = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0)
            log = true;
        else if (std::strcmp(argv[i], "--gui") == 0)
            log = gui = true;
    }
    if (!log)
        return std::make_unique<QCoreApplication>(argc, argv);
    // The hidden window needs no display.
    if (!gui && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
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
    m_form = std::make_unique<TLog_Form>();
    m_form->SetInstanceNo(instance);
    m_form->SetFilterListFile(LogFilterFile);
    m_form->SetLogTimer(true, 500);
    HostLogQueueing = true;
    if (m_opts.Gui)
        m_form->show();
    return true;
}

void THostLog::Stop()
{
    if (!m_form)
        return;
    HostLogQueueing = false;
    m_form->Log_TimerTimer();
    m_form->WriteLog(QStringLiteral("Zel-Server do close"), lvInfo);
    m_form->SetLogTimer(false, 1000);
    // The window stores what is still queued when it goes.
    m_form.reset();
}
