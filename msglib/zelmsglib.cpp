// zelmsglib: the message library editor. Starts as the single instance 0 (a second start is
// refused with its message, exit code 1), shows the main window and runs the event loop;
// SIGTERM, SIGINT and SIGHUP close the window as its close button does, so geometry, column widths and
// the AutoUpdate flag are written and the instance lock is released.
#include "core/datadefs.h"
#include "core/ui/frm_setupshell.h"
#include "msglib/main.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const TSharedUnits sharedUnits;
    InstallCloseSignals(nullptr);
    msglib::TMsg_Form *form = msglib::MsgLibStart();
    if (!form) {
        msglib::MsgLibEnd();
        return 1;
    }
    InstallCloseSignals(form);
    const int rc = app.exec();
    msglib::MsgLibEnd();
    return rc;
}
