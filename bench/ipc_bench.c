/* Messages per second and round-trip time of 64-byte messages between two processes, through
 * libquillipc.so (loaded with dlopen, as the programs do) and over a bare Unix stream socket.
 * Built and run by bench/ipc_bench.sh; prints both results and their ratio.
 *
 *   ipc_bench <path of libquillipc.so> [messages] [round trips]
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Measures rate and round trip by forking a peer process for each measurement, with the parent
   sending first. In the rate runs the child reports its finish time through a pipe;
   CLOCK_MONOTONIC is common to both processes, so the parent can subtract its own start time from
   it. The library's function pointers and the message are set in main before the first fork, and
   each child inherits them. */
typedef void (*cb_string)(const char *);
static int32_t (*CreateServer)(void **);
static int32_t (*StartServer)(void *, const char *);
static int32_t (*FreeServer)(void *);
static int32_t (*ExecOnMsg)(void *, int32_t, int32_t, cb_string, void *, void *, void *, void *);
static int32_t (*CreateClient)(void **);
static int32_t (*StartClient)(void *, const char *);
static int32_t (*SendStringMsg)(void *, const char *);
static int32_t (*FreeClient)(void *);

/* 64 characters and a terminator: the library takes it as a C string, the bare socket sends the 64
   characters alone. */
static char g_msg[65];
/* Parent and child each have their own copy after fork. It is read without a lock right after
   ExecOnMsg returns, which relies on the callback having run inside that call. */
static long g_got;

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void die(const char *what)
{
    fprintf(stderr, "ipc_bench: %s failed (%s)\n", what, strerror(errno));
    exit(1);
}

static void on_string(const char *s)
{
    (void)s;
    ++g_got;
}

static void *start_server(const char *id)
{
    void *srv = NULL;
    if (CreateServer(&srv) != 0 || StartServer(srv, id) != 0)
        die("start server");
    return srv;
}

static void *start_client(const char *id)
{
    void *cli = NULL;
    if (CreateClient(&cli) != 0)
        die("create client");
    /* At most 500 tries with 10 ms between them, so about 5 s of waiting before giving up. */
    for (int i = 0; i < 500; ++i) { /* the peer may still be starting */
        if (StartClient(cli, id) == 0)
            return cli;
        usleep(10000);
    }
    die("start client");
    return NULL;
}

static void tell(int fd, double v)
{
    /* The raw bytes of the double are sent, which works because both ends are the same program. So
       small a pipe write is atomic, so hear gets the value in one read. */
    if (write(fd, &v, sizeof v) != sizeof v)
        die("pipe write");
}

static double hear(int fd)
{
    /* Blocks until the other side tells, so it also serves as a start signal; the value is then
       ignored. */
    double v = 0;
    if (read(fd, &v, sizeof v) != sizeof v)
        die("pipe read");
    return v;
}

/* ---- through the library ---- */

static double lib_rate(long n)
{
    char rx[64];
    /* Made before the fork so that both processes use the same id; the process number keeps
       concurrent runs apart. */
    snprintf(rx, sizeof rx, "bench_rate_%d", (int)getpid());
    int p[2];
    if (pipe(p) != 0)
        die("pipe");
    pid_t child = fork();
    if (child == 0) {
        void *srv = start_server(rx);
        tell(p[1], 0);
        g_got = 0;
        /* A call may deliver several messages or none, so the loop goes by the count and not by
           the number of calls. */
        while (g_got < n)
            ExecOnMsg(srv, 100, 10, on_string, NULL, NULL, NULL, NULL);
        /* The clock is read where the last message arrives, so the rate covers delivery and not
           just sending: 1000000 messages in 2 s give 500000 per second. */
        tell(p[1], now_s());
        FreeServer(srv);
        /* _exit leaves out the exit handlers and the flushing of stdio buffers copied from the
           parent. */
        _exit(0);
    }
    hear(p[0]);
    void *cli = start_client(rx);
    double t0 = now_s();
    for (long i = 0; i < n; ++i)
        if (SendStringMsg(cli, g_msg) != 0)
            die("send");
    /* Waiting here before FreeClient keeps the client alive until the child has counted all
       messages. */
    double t1 = hear(p[0]);
    FreeClient(cli);
    waitpid(child, NULL, 0);
    return n / (t1 - t0);
}

static double lib_rtt(long n)
{
    char a[64], b[64];
    snprintf(a, sizeof a, "bench_ping_%d", (int)getpid());
    snprintf(b, sizeof b, "bench_pong_%d", (int)getpid());
    int p[2];
    if (pipe(p) != 0)
        die("pipe");
    /* Started before the fork, so the server for the replies exists when the child connects back
       to it. */
    void *srv = start_server(b);
    pid_t child = fork();
    if (child == 0) {
        void *csrv = start_server(a);
        tell(p[1], 0);
        void *back = start_client(b);
        long done = 0;
        while (done < n) {
            g_got = 0;
            ExecOnMsg(csrv, 1000, 0, on_string, NULL, NULL, NULL, NULL);
            /* One reply per message received, sent after ExecOnMsg has returned and not from
               within the callback. */
            for (long i = 0; i < g_got; ++i)
                SendStringMsg(back, g_msg);
            done += g_got;
        }
        FreeClient(back);
        FreeServer(csrv);
        _exit(0);
    }
    hear(p[0]);
    void *cli = start_client(a);
    double t0 = now_s();
    for (long i = 0; i < n; ++i) {
        if (SendStringMsg(cli, g_msg) != 0)
            die("send");
        g_got = 0;
        /* ExecOnMsg may return without a message. Only one message is under way at a time, so the
           first reply completes the trip. */
        while (g_got == 0)
            ExecOnMsg(srv, 1000, 0, on_string, NULL, NULL, NULL, NULL);
    }
    double t1 = now_s();
    FreeClient(cli);
    waitpid(child, NULL, 0);
    FreeServer(srv);
    return (t1 - t0) / n;
}

/* ---- bare Unix socket ---- */

static int bare_listen(const char *path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {0};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    /* A socket file left at this path would make bind fail. */
    unlink(path);
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || listen(fd, 4) != 0)
        die("bare listen");
    return fd;
}

static int bare_connect(const char *path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {0};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0)
        die("bare connect");
    return fd;
}

static void read_exact(int fd, char *buf, size_t len)
{
    size_t off = 0;
    while (off < len) {
        ssize_t r = read(fd, buf + off, len - off);
        /* A stream keeps no message borders, so short reads are continued; end of stream before
           len bytes counts as a failure. */
        if (r <= 0)
            die("bare read");
        off += (size_t)r;
    }
}

static void write_exact(int fd, const char *buf, size_t len)
{
    size_t off = 0;
    while (off < len) {
        /* MSG_NOSIGNAL turns a closed peer into an error that die can report, where SIGPIPE would
           end the process silently. */
        ssize_t r = send(fd, buf + off, len - off, MSG_NOSIGNAL);
        if (r <= 0)
            die("bare write");
        off += (size_t)r;
    }
}

static double bare_rate(long n, const char *path)
{
    int p[2];
    if (pipe(p) != 0)
        die("pipe");
    /* Listening before the fork lets the parent connect at once, even before the child reaches
       accept, so no ready signal or retry is needed. */
    int lfd = bare_listen(path);
    pid_t child = fork();
    if (child == 0) {
        int fd = accept(lfd, NULL, NULL);
        /* Counts bytes, not messages: one read can take up to 65536 bytes, which is 1024 messages. */
        long want = n * 64, have = 0;
        char buf[65536];
        while (have < want) {
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0)
                die("bare read");
            have += r;
        }
        tell(p[1], now_s());
        _exit(0);
    }
    close(lfd);
    int fd = bare_connect(path);
    double t0 = now_s();
    for (long i = 0; i < n; ++i)
        write_exact(fd, g_msg, 64);
    double t1 = hear(p[0]);
    close(fd);
    waitpid(child, NULL, 0);
    unlink(path);
    return n / (t1 - t0);
}

static double bare_rtt(long n, const char *path)
{
    int lfd = bare_listen(path);
    pid_t child = fork();
    if (child == 0) {
        int fd = accept(lfd, NULL, NULL);
        char buf[64];
        /* Both sides run exactly n turns, so the child ends by itself. The parent takes both
           times, hence no pipe. */
        for (long i = 0; i < n; ++i) {
            read_exact(fd, buf, 64);
            write_exact(fd, buf, 64);
        }
        _exit(0);
    }
    close(lfd);
    int fd = bare_connect(path);
    char buf[64];
    double t0 = now_s();
    for (long i = 0; i < n; ++i) {
        write_exact(fd, g_msg, 64);
        read_exact(fd, buf, 64);
    }
    double t1 = now_s();
    close(fd);
    waitpid(child, NULL, 0);
    unlink(path);
    return (t1 - t0) / n;
}

/* Storing through a void pointer avoids a direct cast from object to function pointer, which ISO C
   leaves undefined. The macro needs a variable lib in scope and returns from the function using
   it. */
#define BIND(var, name)                                                                                                \
    do {                                                                                                               \
        *(void **)(&var) = dlsym(lib, name);                                                                           \
        if (!var) {                                                                                                    \
            fprintf(stderr, "ipc_bench: %s missing\n", name);                                                          \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: ipc_bench <libquillipc.so> [messages] [round trips]\n");
        return 1;
    }
    long n = argc > 2 ? atol(argv[2]) : 1000000;
    long trips = argc > 3 ? atol(argv[3]) : 50000;
    /* RTLD_NOW resolves the library's symbols here, so no lazy binding falls into the timed loops. */
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "ipc_bench: %s\n", dlerror());
        return 1;
    }
    BIND(CreateServer, "sIpcCreateServer");
    BIND(StartServer, "sIpcStartServer");
    BIND(FreeServer, "sIpcFreeServer");
    BIND(ExecOnMsg, "sIpcExecOnMsg");
    BIND(CreateClient, "sIpcCreateClient");
    BIND(StartClient, "sIpcStartClient");
    BIND(SendStringMsg, "sIpcSendStringMsg");
    BIND(FreeClient, "sIpcFreeClient");
    memset(g_msg, 'M', 64);
    g_msg[64] = 0;

    char path[108];
    snprintf(path, sizeof path, "/tmp/ipc_bench_bare_%d.sock", (int)getpid());

    double lr = lib_rate(n), br = bare_rate(n, path);
    double lt = lib_rtt(trips), bt = bare_rtt(trips, path);
    printf("64-byte messages, %ld one way, %ld round trips\n", n, trips);
    printf("rate  libquillipc: %12.0f msg/s   bare socket: %12.0f msg/s   ratio %.2f (goal >= 0.50)\n", lr, br,
           lr / br);
    /* Inverted against the rate ratio so that higher is better in both lines: 20 us through the
       library and 10 us bare give 0.50. */
    printf("rtt   libquillipc: %10.2f us     bare socket: %10.2f us     ratio %.2f (bare/lib)\n", lt * 1e6, bt * 1e6,
           bt / lt);
    return 0;
}
