// zelmsglib: the message library editor. Starts as the single instance 0 (a second start is
// refused with its message, exit code 1), shows the main window and runs the event loop;
// SIGTERM, SIGINT and SIGHUP close the window as its close button does, so geometry, column widths and
// the AutoUpdate flag are written and the instance lock is released.
//
// The other programs start the editor through the link "ZelMsgLib.exe" beside them. Started
// under a name other than its own, the editor first runs itself again by its real file (same
// process, same arguments), so the process is "zelmsglib" in ps, top and pgrep.
#include "core/datadefs.h"
#include "core/ui/frm_setupshell.h"
#include "msglib/main.h"
#include "platform/errnotext.h"

#include <QApplication>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char *OwnName = "zelmsglib";

// Runs the real executable in place of this process when it was started under another name
// (a link); returns only when there is nothing to do or the run failed (the editor then goes
// on under the name it was given).
void runUnderOwnName(char **argv)
{
    char comm[32] = {};
    if (FILE *f = std::fopen("/proc/self/comm", "r")) {
        if (!std::fgets(comm, sizeof comm, f))
            comm[0] = '\0';
        std::fclose(f);
    }
    comm[std::strcspn(comm, "\n")] = '\0';
    if (std::strcmp(comm, OwnName) == 0)
        return;
    char real[PATH_MAX];
    if (!realpath("/proc/self/exe", real))
        return;
    const char *base = std::strrchr(real, '/');
    // Only the editor's own file: a copy under another name would run itself again and again.
    if (!base || std::strcmp(base + 1, OwnName) != 0)
        return;
    argv[0] = real;
    execv(real, argv);
    const int err = errno;
    std::fprintf(stderr, "zelmsglib: start under its own name failed: %s\n", qPrintable(ErrnoText(err)));
}

} // namespace

int main(int argc, char **argv)
{
    runUnderOwnName(argv);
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
