// zelsniff_setup: the editor of the sniffer's settings file. Starts as the single instance 0
// (a second start is refused with its message), shows the main window and runs the event
// loop; SIGTERM and SIGINT close the window as its close button does.
#include "core/datadefs.h"
#include "core/ui/frm_setupshell.h"
#include "setup/sniff/main.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const TSharedUnits sharedUnits;
    InstallCloseSignals(nullptr);
    sniffsetup::TMain_Form *form = sniffsetup::SniffSetupStart();
    if (!form)
        return 1;
    InstallCloseSignals(form);
    const int rc = app.exec();
    sniffsetup::SniffSetupEnd();
    return rc;
}
