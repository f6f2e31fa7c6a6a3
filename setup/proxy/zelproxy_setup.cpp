// zelproxy_setup: the editor of the proxy service's settings file. Starts as the single
// instance 0 (a second start is refused with its message), shows the main window and runs
// the event loop; SIGTERM, SIGINT and SIGHUP close the window as its close button does, so the file
// is written and the lock released.
#include "core/ui/frm_setupshell.h"
#include "setup/proxy/main.h"

int main(int argc, char **argv)
{
    return RunSetupProgram(argc, argv, proxysetup::ProxySetupStart, proxysetup::ProxySetupEnd);
}
