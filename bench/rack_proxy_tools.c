/* The small programs of the proxy benchmark (bench/rack_proxy_bench.py), one binary:
 *
 *   rack_proxy_tools count <expected> <idle ms>
 *       a counting UDP listener on 127.0.0.1 (port chosen by the system, printed as
 *       "port <n>"); ends at <expected> datagrams or when none came for <idle ms> after the
 *       first, and prints "count <n> first <s> last <s>" (CLOCK_MONOTONIC seconds).
 *   rack_proxy_tools ipc <libquillipc.so> <id> <messages>
 *       sends <messages> messages of 64 bytes as hex text (128 digits) to an IPC id through the
 *       library (loaded with dlopen, as the programs do); prints "sent <n> start <s> end <s>".
 *   rack_proxy_tools dgram <unix socket path> <messages>
 *       sends <messages> datagrams of 64 bytes to a Unix datagram socket (a blocking send waits
 *       while the reader is behind); prints "sent <n> start <s> end <s>".
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void die(const char *what)
{
    fprintf(stderr, "rack_proxy_tools: %s failed (%s)\n", what, strerror(errno));
    exit(1);
}

static int count(long expected, int idle_ms)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        die("socket");
    int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr *)&a, sizeof a) != 0)
        die("bind");
    socklen_t l = sizeof a;
    getsockname(fd, (struct sockaddr *)&a, &l);
    printf("port %d\n", ntohs(a.sin_port));
    fflush(stdout);
    long n = 0;
    double first = 0, last = 0;
    char buf[2048];
    while (n < expected) {
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, n == 0 ? 120000 : idle_ms);
        if (r <= 0)
            break;
        for (;;) {
            const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got < 0)
                break;
            last = now_s();
            if (n == 0)
                first = last;
            ++n;
        }
    }
    printf("count %ld first %.6f last %.6f\n", n, first, last);
    return 0;
}

static void fill_hex(char *out, long i)
{
    /* 64 bytes: the message number in the first 8, then a pattern. */
    static const char digits[] = "0123456789abcdef";
    for (int k = 0; k < 128; ++k)
        out[k] = digits[(k < 16 ? (unsigned long)i >> (4 * (15 - k)) : (unsigned long)k) & 15];
    out[128] = 0;
}

static int send_ipc(const char *lib, const char *id, long n)
{
    void *h = dlopen(lib, RTLD_NOW);
    if (!h) {
        fprintf(stderr, "rack_proxy_tools: %s\n", dlerror());
        return 1;
    }
    int32_t (*CreateClient)(void **) = (int32_t(*)(void **))dlsym(h, "sIpcCreateClient");
    int32_t (*StartClient)(void *, const char *) = (int32_t(*)(void *, const char *))dlsym(h, "sIpcStartClient");
    int32_t (*SendStringMsg)(void *, const char *) = (int32_t(*)(void *, const char *))dlsym(h, "sIpcSendStringMsg");
    int32_t (*FreeClient)(void *) = (int32_t(*)(void *))dlsym(h, "sIpcFreeClient");
    if (!CreateClient || !StartClient || !SendStringMsg || !FreeClient)
        die("bind library");
    void *cli = NULL;
    if (CreateClient(&cli) != 0)
        die("create client");
    int started = 0;
    for (int i = 0; i < 500 && !started; ++i) {
        started = StartClient(cli, id) == 0;
        if (!started)
            usleep(10000);
    }
    if (!started)
        die("start client");
    char msg[129];
    long sent = 0;
    const double t0 = now_s();
    for (long i = 0; i < n; ++i) {
        fill_hex(msg, i);
        if (SendStringMsg(cli, msg) != 0)
            break; /* the proxy stalled for the library's stall time: counted as not sent */
        ++sent;
    }
    const double t1 = now_s();
    FreeClient(cli);
    printf("sent %ld start %.6f end %.6f\n", sent, t0, t1);
    return 0;
}

static int send_dgram(const char *path, long n)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (fd < 0)
        die("socket");
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    char msg[64];
    long sent = 0;
    const double t0 = now_s();
    for (long i = 0; i < n; ++i) {
        memset(msg, 0x5a, sizeof msg);
        memcpy(msg, &i, sizeof i);
        if (sendto(fd, msg, sizeof msg, 0, (struct sockaddr *)&a, sizeof a) != (ssize_t)sizeof msg) {
            if (errno == EAGAIN || errno == ENOBUFS || errno == EINTR) {
                --i;
                usleep(50);
                continue;
            }
            break;
        }
        ++sent;
    }
    const double t1 = now_s();
    close(fd);
    printf("sent %ld start %.6f end %.6f\n", sent, t0, t1);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "count") == 0)
        return count(atol(argv[2]), atoi(argv[3]));
    if (argc == 5 && strcmp(argv[1], "ipc") == 0)
        return send_ipc(argv[2], argv[3], atol(argv[4]));
    if (argc == 4 && strcmp(argv[1], "dgram") == 0)
        return send_dgram(argv[2], atol(argv[3]));
    fputs("usage: rack_proxy_tools count <expected> <idle ms> | ipc <lib> <id> <n> | dgram <path> <n>\n", stderr);
    return 2;
}
