// zeltoolbox: the monitoring toolbox, started as root as the single instance 0. A refused start
// (second instance, failed instance test, no root rights, unreadable settings file) prints its
// message on standard error, shows it where a user can answer it and ends with 1. Otherwise the
// log window and the forms are made and the event loop runs. SIGTERM, SIGINT and SIGHUP close the
// program as message 0xAB91 does (no question), so the list, the settings, the geometry and
// the log are written and the instance lock is released.
#include "core/datadefs.h"
#include "core/ui/frm_setupshell.h"
#include "platform/winmsg.h"
#include "toolbox/main.h"
#include "toolbox/tbstartup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const TSharedUnits sharedUnits;
    InstallCloseSignalAction([] { QCoreApplication::exit(1); });
    QStringList args = app.arguments();
    if (!args.isEmpty())
        args.removeFirst();
    zeltoolbox::TZelmora_MainForm *form = zeltoolbox::ToolboxStart(args);
    if (!form) {
        InstallCloseSignalAction({});
        return 1;
    }
    const HWND h = form->Handle();
    InstallCloseSignalAction([h] { PostMessage(h, zeltoolbox::MsgNoToolboxClose, 0, 0); });
    // Closing the window by its close box, Exit or the tray menu ends the program too.
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, [] {
        if (zeltoolbox::AppClosing)
            QCoreApplication::exit(0);
    });
    const int rc = app.exec();
    InstallCloseSignalAction({});
    zeltoolbox::ToolboxEnd();
    return rc;
}
