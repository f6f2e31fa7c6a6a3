// zelsniff_setup: the editor of the sniffer's settings file. Starts as the single instance 0
// (a second start is refused with its message), shows the main window and runs the event
// loop; SIGTERM, SIGINT and SIGHUP close the window as its close button does.
#include "core/ui/frm_setupshell.h"
#include "setup/sniff/main.h"

int main(int argc, char **argv)
{
    return RunSetupProgram(argc, argv, sniffsetup::SniffSetupStart, sniffsetup::SniffSetupEnd);
}
