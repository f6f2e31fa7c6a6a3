// zelrack: the rack program. The single-instance lock "Karvento_ipcrack_0" is taken first,
// before any file is read or written; a second start is refused ("Zel-Rack is already
// running!", on standard error and, where a user can answer it, in a box) with exit code 1 and
// touches no file.
#include "core/datadefs.h"
#include "core/ipcbinding.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_setupshell.h"
#include "core/ui/frm_wait.h"
#include "core/ui/startuprefusal.h"
#include "engine/ui/clserv_app.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QDir>
#include <QIcon>
#include <QPointer>
#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    TZelApplication app(argc, argv);
    SetProgramProfile(profiles::Rack());
    SetInstanceNo(0);
    const QString caption = QStringLiteral("Zel-Rack");
    qint32 state = -1;
    try {
        state = AcquireSetupInstance(QStringLiteral("Karvento_ipcrack_0"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "instance check general error: %s\n", e.what());
        state = -1;
    }
    if (state == -2) {
        ShowStartupRefusal(QStringLiteral("Zel-Rack is already running!"), caption);
        return 1;
    }
    if (state != 0) {
        ShowStartupRefusal(QStringLiteral("Zel-Rack could not be started - General Error!"), caption);
        return 1;
    }
    RackConfigDir() = GetConfigDir();
    ConfigDir = RackConfigDir();
    for (const QString &d :
         {RackConfigDir(), RackConfigDir() + QStringLiteral("PreProc/"), RackConfigDir() + QStringLiteral("Log_0/")})
        if (!QDir().mkpath(d))
            std::fprintf(stderr, "create directory failed: %s\n", qPrintable(d));
    QApplication::setWindowIcon(QIcon(GetExeDir() + QStringLiteral("Icons/ZelRack.ico")));
    QApplication::setApplicationName(QStringLiteral("Zel-Rack"));
    LoadIpcLibrary();
    int rc = 0;
    QPointer<TLog_Form> log = new TLog_Form(nullptr);
    auto *wait = new TWait_Form(nullptr);
    QPointer<TZelRack_MainForm> form;
    try {
        form = new TZelRack_MainForm(nullptr);
        CreateUpdateLauncher(qint32(form->winId() & 0x7fffffff));
        InstallCloseSignals(form);
        form->show();
        rc = app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        ShowStartupRefusal(QStringLiteral("Try to start with root privileges !"), caption);
        rc = 1;
    }
    delete form.data();
    delete wait;
    delete log.data();
    UnloadIpcLibrary();
    ReleaseSetupInstance();
    return rc;
}
