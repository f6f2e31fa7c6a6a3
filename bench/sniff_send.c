/* Paced sender of small UDP datagrams for bench/sniff_bench.py:
 *   sniff_send <host> <port> <rate per second> <seconds> <payload bytes>
 * Sends rate * seconds datagrams, spread evenly over the time (batches every 200 us),
 * and prints the number sent. Rate 0: as fast as it goes for the given seconds. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: sniff_send host port rate seconds size\n");
        return 1;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)atoi(argv[2]));
    if (inet_pton(AF_INET, argv[1], &a.sin_addr) != 1)
        return 1;
    const double rate = atof(argv[3]);
    const double secs = atof(argv[4]);
    const int size = atoi(argv[5]);
    const long total = (long)(rate * secs);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0)
        return 1;
    char buf[2048];
    memset(buf, 'x', sizeof buf);
    long sent = 0;
    const double start = now();
    if (rate <= 0) {
        while (now() - start < secs) {
            for (int i = 0; i < 256; ++i) {
                snprintf(buf, sizeof buf, "%ld", sent);
                if (send(fd, buf, (size_t)size, 0) == size)
                    ++sent;
            }
        }
        printf("%ld\n", sent);
        return 0;
    }
    while (sent < total) {
        const long due = (long)((now() - start) * rate) + 1;
        while (sent < due && sent < total) {
            snprintf(buf, sizeof buf, "%ld", sent);
            if (send(fd, buf, (size_t)size, 0) == size)
                ++sent;
            else
                usleep(50);
        }
        usleep(200);
    }
    printf("%ld\n", sent);
    return 0;
}
