// zelclient: the client program's main block. Unit start (IPC library, shared definitions,
// the instance number, the per-instance names), the title and the program kind, the refusal
// of an unusable instance or of a failed instance choice (ShowStartupRefusal: standard error
// and, where a user can answer it, the message box; exit code 1),
// then the log window, the wait form, the main window and the settings window, and the event
// loop. SIGTERM, SIGINT and SIGHUP close the main window as its close button does, so settings,
// lists, geometry and the log are written and the instance lock is released.
#include "client/frm_settings.h"
#include "client/mainform.h"
#include "client/startup.h"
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

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <cstdio>
#include <curl/curl.h>

using namespace zelclient;

int main(int argc, char **argv)
{
    // The HTTP request threads use libcurl; its global set-up belongs before any thread.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TClSvrApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    // Unit start: the IPC library, the shared definitions, the instance number.
    SetProgramProfile(profiles::Client());
    LoadIpcLibrary();
    InitSharedUnits();
    // A choice that failed is refused with its own message only (no instance was chosen, so
    // no refusal for an instance number follows).
    bool chosen = true;
    TClSvrStartup startup;
    try {
        startup = SelectClSvrInstance(app.arguments(), [](const QString &id) { return SimpleIPCServerRunning(id); });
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
    IniFileName = ConfigDir + QStringLiteral("ZelClient_") + QString::number(n) + QStringLiteral(".ini");
    PreProcListFileName = ConfigDir + QStringLiteral("ZelClientPreproc.xml");

    // Program main block.
    app.setWindowIcon(QIcon(GetExeDir() + QStringLiteral("Icons/ZelClient.ico")));
    QApplication::setApplicationName(QStringLiteral("Zel-Client"));
    ClSvrSettings.ProgramKind = 1;
    if (!chosen || n < 0) {
        if (chosen)
            ShowStartupRefusal(ClSvrRefusalText(n), ProgramProfile().DisplayName);
        DoneSharedUnits();
        UnloadIpcLibrary();
        curl_global_cleanup();
        return 1;
    }
    InitClSvrDefs();

    // The settings window belongs to the main window and goes before it.
    TSettings_Form *settings = nullptr;
    const int rc = RunClSvrMainWindow(
        app, [&startup] { return new TZelServer_MainForm(ClSvrSettings, startup, nullptr); },
        [&settings](TClSvrMainForm *form) { settings = new TSettings_Form(form, form->Settings()); },
        [&settings] { delete settings; });
    DoneClSvrDefs();
    DoneSharedUnits();
    UnloadIpcLibrary();
    curl_global_cleanup();
    return rc;
}
