/*
 * Connects the automatic-response engine to the host: it picks the options from the command line,
 * reads the processor and response lists into the engine's global lists, and starts and stops the
 * engine thread. One atomic flag tells the connection threads whether blocks should go to the
 * engine; it is true only between a successful Start and the next Stop. Since the lists are
 * global, one THostAutoResp at a time can use them.
 */
#include "tests/tools/zelhost/hostautoresp.h"

#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/thrdAutoResp.h"
#include "core/mainwindow_intf.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

namespace {

// The engine's state, read by the session's receive path on the connection threads.
std::atomic<bool> g_running{false};

} // namespace

const std::atomic<bool> *HostAutoRespRunning()
{
    return &g_running;
}

// "-x --autoresp a.xml" leaves "-x" in args and a.xml in ListFile. If the file is missing args
// stays unchanged, though opts may already hold an earlier option.
QString TakeAutoRespOptions(QStringList *args, THostAutoRespOptions *opts)
{
    QStringList rest;
    for (qsizetype i = 0; i < args->size(); ++i) {
        const QString a = args->at(i);
        if (a == QLatin1String("--autoresp") || a == QLatin1String("--preproc")) {
            if (i + 1 >= args->size())
                return a + QStringLiteral(" needs a file");
            (a == QLatin1String("--autoresp") ? opts->ListFile : opts->ProcFile) = args->at(++i);
        } else {
            rest << a;
        }
    }
    *args = rest;
    return QString();
}

THostAutoResp::THostAutoResp(const THostAutoRespOptions &opts) : m_opts(opts) {}

// The engine must be stopped before the lists it works on are cleared.
THostAutoResp::~THostAutoResp()
{
    Stop();
    ClearAutoRespInList();
    ClearAutoRespOutList();
    ClearAutoList();
    ClearPreProcList(&PreProcList);
}

bool THostAutoResp::Start()
{
    if (m_opts.ListFile.isEmpty())
        return true;
    if (ConfigDir.isEmpty())
        ConfigDir = GetConfigDir();
    QDir().mkpath(ConfigDir);
    const QString procFile = m_opts.ProcFile.isEmpty() ? ConfigDir + QStringLiteral("ZelServerPreproc.xml")
                                                       : m_opts.ProcFile;
    QString error;
    if (!ReadPreprocListXml(procFile, &PreProcList, &error)) {
        std::fprintf(stderr, "zelhost: read processor list failed: %s\n", qPrintable(error));
        return false;
    }
    if (!QFileInfo(m_opts.ListFile).isFile()) {
        std::fprintf(stderr, "zelhost: no automatic-response list %s\n", qPrintable(m_opts.ListFile));
        return false;
    }
    if (!ReadAutoListXml(m_opts.ListFile, &error)) {
        std::fprintf(stderr, "zelhost: read automatic-response list failed: %s\n", qPrintable(error));
        return false;
    }
    // A zero result is taken as no active entry. That is no failure: the host goes on without the
    // engine, and the flag stays false.
    if (!UnloadAutoRespProcessors()) {
        std::fprintf(stderr, "zelhost: no active automatic-response entry\n");
        return true;
    }
    LoadAutoRespProcessors(GetInstanceNo(), 1);
    m_thread = StartAutoResponsThread(MainWindow ? MainWindow->Handle() : HWND(0));
    if (!m_thread) {
        std::fprintf(stderr, "zelhost: start automatic response failed\n");
        return false;
    }
    // Set only once the thread exists, so no block is queued for an engine that failed to start.
    g_running.store(true);
    std::fprintf(stderr, "zelhost: automatic response on (%d entries)\n", int(AutoRespList.size()));
    return true;
}

void THostAutoResp::Stop()
{
    // The flag falls first so that the receive path stops feeding the engine, then the thread
    // ends, and only then are the processors it uses unloaded. The destructor calls this again,
    // also when Start never created a thread.
    g_running.store(false);
    StopAutoResponsThread(m_thread);
    UnloadAutoRespProcessors();
}
