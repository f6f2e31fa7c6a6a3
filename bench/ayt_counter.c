/* Counting receiver of the keep-alive benchmark (rack_ayt_bench.py): a TCP server on epoll that
 * stamps every newline-terminated message of every connection with CLOCK_MONOTONIC and, when it
 * gets SIGTERM, writes "<connection> <nanoseconds>" lines to the file given and ends.
 * usage: ayt_counter PORT OUTFILE   (prints "listening <port>" once it listens) */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* One thread waits with level-triggered epoll on the listening socket and on each accepted
   connection, and appends one record per newline to an array in memory. The array goes to the file
   only after the loop has ended, so no file output falls between two stamps. The signal handler
   just raises a flag, which the loop tests before each wait. */
static volatile sig_atomic_t stop_flag = 0;
static void on_term(int s)
{
    (void)s;
    stop_flag = 1;
}

struct stamp {
    uint32_t conn;
    uint64_t ns;
};

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT OUTFILE\n", argv[0]);
        return 2;
    }
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)atoi(argv[1]));
    if (bind(ls, (struct sockaddr *)&a, sizeof a) || listen(ls, 4096)) {
        perror("bind/listen");
        return 1;
    }
    socklen_t al = sizeof a;
    getsockname(ls, (struct sockaddr *)&a, &al);
    printf("listening %d\n", ntohs(a.sin_port));
    fflush(stdout);
    int ep = epoll_create1(0);
    /* The all-ones tag marks the listener; a connection's tag carries its descriptor in the low
       half, and an accepted descriptor is never -1. */
    struct epoll_event ev = {.events = EPOLLIN, .data.u64 = (uint64_t)-1};
    epoll_ctl(ep, EPOLL_CTL_ADD, ls, &ev);
    size_t cap = 1 << 20, n = 0;
    struct stamp *st = malloc(cap * sizeof *st);
    uint32_t next_conn = 0;
    struct epoll_event evs[256];
    char buf[65536];
    while (!stop_flag) {
        /* The 200 ms limit bounds the delay when a signal lands between the flag test and the
           wait. */
        int k = epoll_wait(ep, evs, 256, 200);
        if (k < 0 && errno == EINTR)
            continue;
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        /* Taken once per wakeup, before any read, so messages handled in the same batch share one
           stamp. */
        const uint64_t now = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
        for (int i = 0; i < k; ++i) {
            if (evs[i].data.u64 == (uint64_t)-1) {
                int c = accept(ls, NULL, NULL);
                if (c < 0)
                    continue;
                /* Connection 3 on descriptor 9 gets the tag 0x300000009. Descriptors are reused
                   after close, connection numbers count on. */
                struct epoll_event ce = {.events = EPOLLIN, .data.u64 = ((uint64_t)next_conn++ << 32) | (uint32_t)c};
                epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
                continue;
            }
            const int fd = (int)(uint32_t)evs[i].data.u64;
            const uint32_t conn = (uint32_t)(evs[i].data.u64 >> 32);
            /* One read per event is enough: bytes beyond the buffer keep the socket readable, and
               the next wait reports it again. */
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) {
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, NULL);
                close(fd);
                continue;
            }
            for (ssize_t j = 0; j < r; ++j) {
                /* Only newlines are looked at, so a message split over two reads needs no saved
                   state: it is stamped by the read that brings its end. */
                if (buf[j] != '\n')
                    continue;
                if (n == cap) {
                    cap *= 2;
                    st = realloc(st, cap * sizeof *st);
                }
                st[n].conn = conn;
                st[n].ns = now;
                ++n;
            }
        }
    }
    FILE *f = fopen(argv[2], "w");
    if (!f)
        return 1;
    for (size_t i = 0; i < n; ++i)
        fprintf(f, "%u %llu\n", st[i].conn, (unsigned long long)st[i].ns);
    fclose(f);
    return 0;
}
