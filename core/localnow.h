// The current local time without a time-zone lookup per call. QDateTime::currentDateTime()
// looks the zone up every time (glibc's tzset stats /etc/localtime under a process-wide lock),
// which a receive path that stamps every line and record cannot afford. Here each thread looks
// its offset from UTC up once per second of the wall clock; the result carries that offset
// (Qt::OffsetFromUTC), so it prints and compares as the local time does. Any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <ctime>

// This thread's local offset from UTC for one second, with the second's RFC 822 form.
struct TLocalSecond {
    time_t Sec = -1;
    int Offset = 0;    // seconds east of UTC
    QByteArray Rfc822; // "Thu, 17 Dec 2026 01:30:32 +0000"
};

// The offset (and text) of the second Now, looked up when this thread's last second differs.
const TLocalSecond &LocalSecond(time_t Now);
// The current local time to the millisecond.
QDateTime LocalNow();
