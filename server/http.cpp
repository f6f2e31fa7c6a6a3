// The HTTP server's callbacks block (THttpCallbacks: the log lines, the pre-processing hook
// and the switch-off) and the small helpers its units share: clocks, the Date line's text, the
// peer's texts as the log shows them, the upload directory's count, the constant-time compare.
//
// Threads: the callbacks run on the listener and the pool threads, several at a time, under
// the block's shared lock; the switch-off takes it exclusively. The helpers keep no state but
// the per-thread time-zone cache of LocalNow.
#include "server/http.h"
#include "core/localnow.h"

#include "core/trafficlog.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <ctime>
#include <unistd.h>

// ---- callbacks ------------------------------------------------------------------------------

void THttpCallbacks::Log(const QString &text, TLogLevel level)
{
    // Entries above the configured level would only be freed by the receiver: skip them here.
    if (quint32(level) > quint32(LogProps.LogLevel))
        return;
    WaitForLogRoom();
    PLogListEntry e = new TLogListEntry;
    e->Text = text;
    e->Level = level;
    e->Flag = true;
    e->Time = HttpLocalNow();
    {
        std::shared_lock<std::shared_mutex> g(Lock);
        if (On && OnLogNotify) {
            OnLogNotify(Sender, e);
            return;
        }
    }
    FreeLogListEntry(e);
}

void THttpCallbacks::LogLines(QList<TLogListEntry> &lines)
{
    if (lines.isEmpty())
        return;
    WaitForLogRoom();
    QList<TLogListEntry> out;
    out.swap(lines);
    std::shared_lock<std::shared_mutex> g(Lock);
    if (!On)
        return;
    if (OnLogLinesNotify) {
        OnLogLinesNotify(Sender, std::move(out));
        return;
    }
    if (OnLogNotify)
        for (TLogListEntry &l : out)
            OnLogNotify(Sender, new TLogListEntry(std::move(l)));
}

void THttpCallbacks::WaitForLogRoom()
{
    // The owner is asked for a drain well before the lines have to wait, so that it comes
    // while there is room still (the hook asks once until the drain ran).
    if (LogQueueStatusCount() >= HttpLogDrainMark && OnLogQueueFull && On.load(std::memory_order_relaxed))
        OnLogQueueFull();
    if (LogQueueStatusCount() < HttpLogQueueRoom)
        return;
    // A burst of requests must not push lines out of the log queue (it drops the oldest when
    // full): while it is nearly full the server's threads wait for the log window's drain, a
    // few seconds at most, and not at all once switched off. One of them at a time looks for
    // room, a millisecond at a time; the others wait at the gate without taking a processor
    // from the drain they wait for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HttpLogWaitMs);
    std::unique_lock<std::timed_mutex> gate(RoomGate, std::defer_lock);
    if (!gate.try_lock_until(deadline))
        return;
    while (On.load(std::memory_order_relaxed) && LogQueueStatusCount() >= HttpLogQueueRoom &&
           std::chrono::steady_clock::now() < deadline) {
        if (OnLogQueueFull)
            OnLogQueueFull();
        TThread::Sleep(1);
    }
}

void THttpCallbacks::PreProc(THttpUri *uri)
{
    // The hook may take long (a processor call): it runs outside the lock.
    TOnHttpPreProc hook;
    void *sender;
    {
        std::shared_lock<std::shared_mutex> g(Lock);
        if (!On || !OnHttpPreProc)
            return;
        hook = OnHttpPreProc;
        sender = Sender;
    }
    hook(sender, uri);
}

void THttpCallbacks::SwitchOff()
{
    std::unique_lock<std::shared_mutex> g(Lock);
    On = false;
}

// ---- helpers --------------------------------------------------------------------------------

bool SameSecret(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = qMax(a.size(), b.size());
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? uchar(a[i]) : 0;
        const unsigned char y = i < b.size() ? uchar(b[i]) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

void CountUploadDir(const QString &dir, qint64 *files, qint64 *bytes)
{
    qint64 f = 0, b = 0;
    const QFileInfoList list = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &fi : list) {
        ++f;
        b += fi.size();
    }
    if (files)
        *files = f;
    if (bytes)
        *bytes = b;
}

QDateTime HttpLocalNow()
{
    return LocalNow();
}

QByteArray HttpDateText()
{
    return LocalSecond(time(nullptr)).Rfc822;
}

qint64 HttpMonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString HttpPeerText(const QString &text)
{
    // The peer's bytes came in as Latin-1; a text with other characters (the configured
    // default page) has its control characters replaced one by one.
    bool latin1 = true;
    for (const QChar ch : text)
        if (ch.unicode() > 0xFF) {
            latin1 = false;
            break;
        }
    if (latin1) {
        QString out;
        AppendTrafficText(out, text.toLatin1());
        return out;
    }
    QString out = text;
    for (QChar &ch : out)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = QLatin1Char('.');
    return out;
}

void THttpFd::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}
