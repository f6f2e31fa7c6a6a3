/*
 * Splits one clock reading into whole seconds, which select the thread's cached offset, and
 * milliseconds, which are taken afresh on each call.
 */
#include "core/localnow.h"

#include <cstdio>

// The reference points into the calling thread's cache: a later call there with another second
// overwrites it.
const TLocalSecond &LocalSecond(time_t Now)
{
    thread_local TLocalSecond c;
    if (c.Sec != Now) {
        static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        struct tm t {};
        localtime_r(&Now, &t);
        const long off = t.tm_gmtoff;
        // Minutes without the sign, which is printed separately: -12600 gives 210, shown as -0330.
        const long a = (off < 0 ? -off : off) / 60;
        char buf[64];
        const int n = snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[t.tm_wday % 7],
                               t.tm_mday, months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                               off < 0 ? '-' : '+', a / 60, a % 60);
        c.Rfc822 = QByteArray(buf, n > 0 ? qMin<int>(n, int(sizeof buf) - 1) : 0);
        c.Offset = int(off);
        // Set last, so an exception while storing the text leaves this second to be looked up
        // again.
        c.Sec = Now;
    }
    return c;
}

QDateTime LocalNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const TLocalSecond &l = LocalSecond(ts.tv_sec);
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::OffsetFromUTC, l.Offset);
}
