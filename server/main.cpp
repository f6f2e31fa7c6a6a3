// zelserver: the server program's main block. Unit start (IPC library, shared definitions,
// the instance number, the per-instance names), the refusal of an unusable instance or of a
// failed instance choice (ShowStartupRefusal: standard error, and the message box where a user
// can answer it; exit code 1), then the log window, the wait form and the main
// window, and the event loop. SIGTERM, SIGINT and SIGHUP close the main window as its close button
// does (InstallCloseSignals: a self-pipe read by a socket notifier on the GUI thread), so settings, lists,
// geometry and the log are written and the instance lock is released.
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/ipcbinding.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_setupshell.h"
#include "core/ui/frm_shared.h"
#include "core/ui/frm_wait.h"
#include "core/ui/startuprefusal.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_app.h"
#include "platform/SimpleIPC.h"
#include "server/frm_settings.h"
#include "server/mainform.h"
#include "server/startup.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <malloc.h>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace zelserver;

namespace {

// Many clients at once need many handles.
void RaiseFileLimit()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace

int main(int argc, char **argv)
{
    RaiseFileLimit();
    // Traffic lines of large blocks are large: keep their memory in the heap for reuse
    // instead of mapping and unmapping it for every block.
    // No other thread exists yet, so the allocator's settings cannot race.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 1);
    // NOLINTEND(concurrency-mt-unsafe)
    TClSvrApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    // Unit start: the IPC library, the shared definitions, the instance number.
    SetProgramProfile(profiles::Server());
    ClSvrSettings.ProgramKind = 2;
    LoadIpcLibrary();
    InitSharedUnits();
    // A choice that failed is refused with its own message only (no instance was chosen, so
    // no refusal for an instance number follows).
    bool chosen = true;
    TServerStartup startup;
    try {
        startup = SelectInstanceNo(app.arguments(), [](const QString &id) { return SimpleIPCServerRunning(id); });
    } catch (...) {
        ShowStartupRefusal(QStringLiteral("genaral error: try to start with root privileges !"),
                           ProgramProfile().DisplayName);
        chosen = false;
    }
    const qint32 n = startup.InstanceNo;
    SetInstanceNo(n);
    ConfigDir = GetConfigDir();
    if (!QDir().mkpath(ConfigDir))
        std::fprintf(stderr, "create configuration directory failed: %s\n", qPrintable(ConfigDir));
    IniFileName = ConfigDir + QStringLiteral("zelserver_") + QString::number(n) + QStringLiteral(".ini");
    PreProcListFileName = ConfigDir + QStringLiteral("ZelServerPreproc.xml");

    app.setWindowIcon(QIcon(GetExeDir() + QStringLiteral("Icons/TcpServer.ico")));
    if (!chosen || n < 0) {
        if (chosen)
            ShowStartupRefusal(StartupRefusalText(n), ProgramProfile().DisplayName);
        DoneSharedUnits();
        UnloadIpcLibrary();
        return 1;
    }
    InitClSvrDefs();
    TZelServer_MainForm::SettingsDialog = ShowSettingsDialog;
    QApplication::setApplicationName(QStringLiteral("Zel-Server"));

    const int rc =
        RunClSvrMainWindow(app, [&startup] { return new TZelServer_MainForm(ClSvrSettings, startup, nullptr); });
    DoneClSvrDefs();
    DoneSharedUnits();
    UnloadIpcLibrary();
    return rc;
}
