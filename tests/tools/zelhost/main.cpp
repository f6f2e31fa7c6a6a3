// zelhost: a headless host of the shared units for tests. It opens a TCP or UDP server of
// the connection layer and prints the server program's log lines for events and traffic.
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "tests/tools/zelhost/hostautoresp.h"
#include "tests/tools/zelhost/hostlog.h"
#include "tests/tools/zelhost/hostoptions.h"
#include "tests/tools/zelhost/hostrecord.h"
#include "tests/tools/zelhost/hostwindow.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFd[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 'q';
    [[maybe_unused]] const ssize_t n = ::write(g_signalFd[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so the server is closed in order.
void InstallQuitSignals(QCoreApplication *app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFd) != 0)
        return;
    auto *n = new QSocketNotifier(g_signalFd[0], QSocketNotifier::Read, app);
    QObject::connect(n, &QSocketNotifier::activated, app, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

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
    const std::unique_ptr<QCoreApplication> appObject = CreateHostApplication(argc, argv);
    QCoreApplication &app = *appObject;
    const TSharedUnits sharedUnits; // the shared units' set-up now, their tear-down at the end of main
    THostOptions opts;
    QStringList args = app.arguments().mid(1);
    THostRecordOptions recOpts;
    QString err = TakeRecordOptions(&args, &recOpts);
    THostLogOptions logOpts;
    if (err.isEmpty())
        err = TakeLogOptions(&args, &logOpts);
    THostAutoRespOptions autoOpts;
    if (err.isEmpty())
        err = TakeAutoRespOptions(&args, &autoOpts);
    if (err.isEmpty())
        err = ParseHostOptions(args, &opts);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "zelhost: %s\n%s\n", qPrintable(err), qPrintable(HostUsage()));
        return 2;
    }
    SetProgramProfile(profiles::Server());
    THostWindow host(opts);
    MainWindow = &host;
    InstallQuitSignals(&app);
    THostRecorder recorder(recOpts);
    THostAutoResp autoResp(autoOpts);
    THostLog hostLog(logOpts);
    int rc = 1;
    if (hostLog.Start(1) && autoResp.Start() && host.OpenServer() && recorder.Start(1))
        rc = app.exec();
    autoResp.Stop();
    host.FreeServer();
    recorder.Stop();
    // Let the connection threads end before the process does.
    for (int i = 0; i < 500 && ConnectionThreadCount() > 0; ++i)
        ::usleep(10000);
    hostLog.Stop();
    MainWindow = nullptr;
    return rc;
}
