// The IPC library's message framing on a hostile client: a server of libquillipc (linked in
// here, the same source the library is built from) reads a connection that sends the input
// (greeting "QIP1", then frames of kind, length and payload) and delivers what it makes of it
// through its callbacks. The first byte cuts the rest into up to four connections, sent one
// after the other.
#include "fuzz/fuzzutil.h"
#include "quillipc/quillipc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void *g_srv = nullptr;
QByteArray g_path;

void onString(const char *s)
{
    (void)std::strlen(s);
}
void onInt32(int32_t) {}
void onXY(int32_t, int32_t) {}
void onInts(int32_t, int32_t, int32_t, int32_t) {}
void onIntStr(int32_t, const char *s)
{
    (void)std::strlen(s);
}

void poll(int times)
{
    for (int i = 0; i < times; ++i)
        sIpcExecOnMsg(g_srv, 0, 0, onString, onInt32, onXY, onInts, onIntStr);
}

void sendOne(const char *data, size_t size)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, g_path.constData(), size_t(g_path.size()) + 1);
    if (fd < 0 || FuzzConnect(fd, &a, sizeof a) != 0) {
        std::fprintf(stderr, "fuzz: connect to the IPC server failed\n");
        std::abort();
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += size_t(n);
        else if (n < 0 && errno == EAGAIN)
            poll(1); // the server makes room
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    ::close(fd);
    poll(2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSetup();
    setenv("XDG_RUNTIME_DIR", FuzzDir().toLocal8Bit().constData(), 1);
    g_path = (FuzzDir() + QStringLiteral("/quillipc/fuzz.s")).toLocal8Bit();
    if (sIpcCreateServer(&g_srv) != QIPC_OK || sIpcStartServer(g_srv, "fuzz") != QIPC_OK) {
        std::fprintf(stderr, "fuzz: start the IPC server failed\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t parts = 1 + data[0] % 4;
    const char *rest = reinterpret_cast<const char *>(data) + 1;
    const size_t n = size - 1;
    const size_t each = n / parts;
    for (size_t i = 0; i < parts; ++i) {
        const size_t len = i + 1 == parts ? n - each * i : each;
        sendOne(rest + each * i, len);
    }
    FuzzEndRun();
    return 0;
}
