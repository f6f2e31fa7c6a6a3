// quillipc-tool: send a string to a quillipc id, or receive and print what arrives at one.
//
//   quillipc-tool send <id> <text>     exit 0 when handed over, 2 no server, 3 send failed
//   quillipc-tool recv <id> [count]    prints every message on a line of its own; ends after
//                                      count messages, or on SIGINT/SIGTERM
//   quillipc-tool version
#include "quillipc/quillipc.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a command line into either a one-shot client that sends a single string or a server that
// is polled in a loop. The receive path is steered by three globals: main sets the limit before
// the server exists, the message callback advances the count, and the signal handler raises the
// stop flag. The loop looks at them only between polls, so a signal or a reached limit takes
// effect once the current poll has returned.
volatile std::sig_atomic_t g_stop = 0;
long g_count = 0;
long g_limit = -1;

void onSignal(int)
{
    g_stop = 1;
}

void onString(const char *s)
{
    // One poll can deliver more messages than are still wanted, so the surplus is dropped here.
    // With a limit of 2 and three messages pending, the third is delivered but neither printed nor
    // counted.
    if (g_limit >= 0 && g_count >= g_limit)
        return;
    std::fputs(s, stdout);
    std::fputc('\n', stdout);
    // Output to a pipe or file is normally block-buffered; flushing lets a reader see each message
    // as it arrives.
    std::fflush(stdout);
    ++g_count;
}

int usage()
{
    std::fputs("usage: quillipc-tool send <id> <text>\n"
               "       quillipc-tool recv <id> [count]\n"
               "       quillipc-tool version\n",
               stderr);
    return 1;
}

int doSend(const char *id, const char *text)
{
    void *cli = nullptr;
    int32_t r = sIpcCreateClient(&cli);
    if (r != QIPC_OK) {
        std::fprintf(stderr, "quillipc-tool: create client failed : %d\n", int(r));
        return 2;
    }
    r = sIpcStartClient(cli, id);
    if (r != QIPC_OK) {
        std::fprintf(stderr, "quillipc-tool: no server \"%s\" : %d\n", id, int(r));
        sIpcFreeClient(cli);
        return 2;
    }
    r = sIpcSendStringMsg(cli, text);
    // Freed before the result is tested, so success and failure both release the client.
    sIpcFreeClient(cli);
    if (r != QIPC_OK) {
        std::fprintf(stderr, "quillipc-tool: send failed : %d\n", int(r));
        return 3;
    }
    return 0;
}

int doRecv(const char *id)
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    void *srv = nullptr;
    int32_t r = sIpcCreateServer(&srv);
    if (r != QIPC_OK) {
        std::fprintf(stderr, "quillipc-tool: create server failed : %d\n", int(r));
        return 2;
    }
    r = sIpcStartServer(srv, id);
    if (r != QIPC_OK) {
        std::fprintf(stderr, "quillipc-tool: start server \"%s\" failed : %d\n", id, int(r));
        sIpcFreeServer(srv);
        return 2;
    }
    std::fprintf(stderr, "quillipc-tool: listening on \"%s\"\n", id);
    std::fflush(stderr);
    int rc = 0;
    while (!g_stop && (g_limit < 0 || g_count < g_limit)) {
        // With no traffic the wait is about 200 ms, which bounds how long a stop request can go
        // unnoticed.
        r = sIpcExecOnMsg(srv, 200, 10, onString, nullptr, nullptr, nullptr, nullptr);
        if (r != QIPC_OK) {
            std::fprintf(stderr, "quillipc-tool: poll failed : %d\n", int(r));
            rc = 3;
            break;
        }
    }
    sIpcFreeServer(srv);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
        std::puts(sIpcLibVersion());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "send") == 0)
        return doSend(argv[2], argv[3]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "recv") == 0) {
        if (argc == 4) {
            char *end = nullptr;
            g_limit = std::strtol(argv[3], &end, 10);
            // Rejects trailing characters ("5x" stops at the x) and negative numbers, so -1, the
            // internal mark for no limit, cannot be typed in.
            if (!end || *end || g_limit < 0)
                return usage();
        }
        return doRecv(argv[2]);
    }
    return usage();
}
