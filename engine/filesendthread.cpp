/*
 * Sends a text or binary file in packets from a background thread, working on its own copy of the
 * settings. Execute() runs one of two loops, which cut the file into packets and pass them through
 * hand() into the queue of the shared TFileSendLink; a window message tells the receiver to take
 * them. The link also carries the connection and pause flags that the loops wait on. The waiting
 * and queueing helpers return false once the job has to stop, and the loops then return to
 * Execute(), which reports the end.
 */
#include "engine/filesendthread.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "engine/gen_datadefs_clserv.h"

#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <cmath>

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool blankOnly(const QByteArray &line)
{
    for (char c : line)
        if (c != ' ')
            return false;
    return true;
}

} // namespace

// Copies what the job needs, so later changes to S do not reach a running job.
TFileSendSettings TFileSendSettings::FromSettings(const TClSvrSettings &S)
{
    TFileSendSettings s;
    s.TextFile = S.Manu_TextFile;
    s.FileName = S.Manu_TextFile ? S.Manu_FileNameTxt : S.Manu_FileNameBin;
    s.Cycles = S.Manu_FileCycle;
    s.PckLen = S.Manu_PckLen;
    s.Pdelay = S.Manu_FilePdelay;
    s.Fdelay = S.Manu_FileFdelay;
    s.Lines = S.Manu_Lines;
    s.Modulo = S.Manu_Modulo;
    s.LineBreak = S.Manu_LineBreak;
    s.EmptyLine = S.Manu_EmptyLine;
    s.IgnoreComm = S.Manu_IgnoreComm;
    s.CommLine = S.Manu_CommLine;
    s.FileHex = S.IniManu_FileHex;
    s.Header = S.Manu_FileHeader;
    s.HeadAct = S.Manu_FileHeadAct;
    s.PauseMsgLast = S.PauseMsgLast;
    s.PauseMsgInterval = S.PauseMsgInterval;
    return s;
}

bool ReadPauseDirective(const QByteArray &Line, qint32 *Ms)
{
    const QByteArray up = Line.toUpper();
    const qsizetype at = up.indexOf("<!PAUSE=");
    if (at < 0)
        return false;
    const qsizetype from = at + 8;
    const qsizetype end = up.indexOf("!>", from);
    if (end < 0)
        return false;
    bool ok = false;
    const qint32 v = up.mid(from, end - from).trimmed().toInt(&ok);
    if (!ok || v < 0)
        return false;
    *Ms = v;
    return true;
}

// ---- link ---------------------------------------------------------------------------------------

bool TFileSendLink::Push(TFileSendItem Item, const TThreadControl &Ctl, bool *WasEmpty)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A full queue holds the sender back, but an empty one takes any item, so an item larger than
    // MaxBytes gets through instead of waiting forever. The wait is cut into 10 ms steps because
    // termination is polled here, not signalled through m_cv.
    while (!m_closed && !Ctl.Terminated() && !m_items.empty() &&
           (qsizetype(m_items.size()) >= MaxItems || m_bytes + Item.Data.size() > MaxBytes))
        m_cv.wait_for(lock, std::chrono::milliseconds(10));
    if (m_closed || Ctl.Terminated())
        return false;
    *WasEmpty = m_items.empty();
    m_bytes += Item.Data.size();
    m_items.push_back(std::move(Item));
    return true;
}

std::deque<TFileSendItem> TFileSendLink::Take()
{
    std::deque<TFileSendItem> out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        out.swap(m_items);
        m_bytes = 0;
    }
    m_cv.notify_all();
    return out;
}

void TFileSendLink::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_items.clear();
        m_bytes = 0;
    }
    m_cv.notify_all();
}

bool TFileSendLink::Closed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

qsizetype TFileSendLink::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return qsizetype(m_items.size());
}

// ---- thread -------------------------------------------------------------------------------------

TFileSendThread::TFileSendThread(bool CreateSuspended, HWND Wnd, std::shared_ptr<TFileSendLink> Link,
                                 const TFileSendSettings &Settings)
    : TThread(true), m_wnd(Wnd), m_link(std::move(Link)), m_set(Settings)
{
    // The base is created suspended so that everything below is in place before Start().
    SetStackSize(4 * 1024 * 1024);
    SetFreeOnTerminate(true);
    // runBinary() divides by Modulo, so 0 must not get through.
    if (m_set.Modulo < 1)
        m_set.Modulo = 1;
    if (!CreateSuspended)
        Start();
}

void TFileSendThread::post(WPARAM Code, LPARAM Value) const
{
    PostMessage(m_wnd, ProgramProfile().MsgSingle, Code, Value);
}

// Sleeps in steps of at most 10 ms and checks running() before each, so a stop is noticed soon
// even in a long delay.
bool TFileSendThread::sleepFor(qint64 Ms) const
{
    const qint64 end = nowMs() + Ms;
    for (;;) {
        if (!running())
            return false;
        const qint64 left = end - nowMs();
        if (left <= 0)
            return true;
        TThread::Sleep(int(std::min<qint64>(left, 10)));
    }
}

bool TFileSendThread::waitForConnection() const
{
    while (!m_link->ConnectionActive.load()) {
        if (!running())
            return false;
        TThread::Sleep(10);
    }
    return running();
}

bool TFileSendThread::hand(QByteArray Data, bool Resend)
{
    bool wasEmpty = false;
    TFileSendItem item;
    item.Data = std::move(Data);
    item.Resend = Resend;
    if (!m_link->Push(std::move(item), *Control(), &wasEmpty))
        return false;
    // One message per change from empty to filled is enough because Take() removes all items at
    // once; items added before that need no message of their own.
    if (wasEmpty)
        post(FileSendCodeData, 0);
    return true;
}

bool TFileSendThread::pauseWait()
{
    while (m_link->Paused.load() && running()) {
        // The first resend item goes out at once, the next after ResendInterval. It has no data,
        // only the Resend mark. Both settings are read anew, so they can change during a pause.
        if (m_link->ResendWhilePaused.load()) {
            if (!hand(QByteArray(), true))
                return false;
            const qint64 t0 = nowMs();
            while (m_link->Paused.load() && running() && nowMs() - t0 < qint64(m_link->ResendInterval.load()))
                TThread::Sleep(10);
        } else {
            TThread::Sleep(10);
        }
    }
    return running();
}

void TFileSendThread::rateReport(qint64 &Start, qint64 &Bytes) const
{
    const qint64 elapsed = nowMs() - Start;
    if (elapsed >= 1000) {
        // Bits per millisecond equal kbit/s: 125000 bytes in 1000 ms give 1000.
        post(FileSendCodeRate, LPARAM(std::llround(double(Bytes) * 8.0 / double(elapsed))));
        Start = nowMs();
        Bytes = 0;
    }
}

void TFileSendThread::runText()
{
    QFile f(m_set.FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        post(FileSendCodeSize, -1);
        QueueLog(QStringLiteral("read send file failed: ") + m_set.FileName, lvError);
        return;
    }
    const QByteArray all = f.readAll();
    post(FileSendCodeSize, LPARAM(f.size()));
    f.close();
    // A final line end would leave an empty last element, which is dropped: "a\nb\n" counts as two
    // lines.
    QList<QByteArray> lines = all.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);

    const QByteArray eol = m_set.LineBreak ? QByteArray("\n \n") : QByteArray("\n");
    const qint32 lineCost = m_set.LineBreak ? 3 : 1;
    const QByteArray prefix = m_set.CommLine.toUtf8();
    const qint32 perPacket = std::max(1, m_set.Lines);
    const qint64 pdelay = m_set.Pdelay <= 0 ? 1 : m_set.Pdelay;
    qint32 pass = 1;
    // Cycles 0 becomes -1, which the countdown skips, so the file repeats until the thread is
    // stopped.
    qint32 left = m_set.Cycles == 0 ? -1 : m_set.Cycles;
    bool run = true;
    const qsizetype n = lines.size();
    while (run && running()) {
        qsizetype i = 0;
        qint64 rateStart = nowMs();
        qint64 bytes = 0;
        while (i < n) {
            if (!waitForConnection())
                return;
            rateReport(rateStart, bytes);
            QByteArray text;
            qint32 inPacket = 0;
            bool pauseHere = false;
            qint32 pauseMs = 0;
            while (inPacket < perPacket && i < n) {
                const QByteArray &line = lines.at(i);
                if (m_set.EmptyLine && blankOnly(line)) {
                    ++i;
                    continue;
                }
                // A pause directive is looked for only in comment lines and only with IgnoreComm
                // set. The index moves past the line first, so sending resumes behind it.
                if (m_set.IgnoreComm && !prefix.isEmpty() && line.startsWith(prefix)) {
                    ++i;
                    if (ReadPauseDirective(line, &pauseMs)) {
                        pauseHere = true;
                        break;
                    }
                    continue;
                }
                // The line end counts towards PckLen: with PckLen 10 and one-byte line ends, two
                // lines of 4 bytes fill a packet (5 + 5) and the next line starts a new one.
                if (text.size() + line.size() + lineCost <= m_set.PckLen) {
                    text += line;
                    text += eol;
                    ++inPacket;
                    ++i;
                } else {
                    break;
                }
            }
            // Text is empty here when the next line alone exceeds PckLen. It is cut and the index
            // advances, because otherwise the loop would meet the same line forever. During a
            // pause the line stays for the round after pauseWait().
            if (text.isEmpty() && i < n && !pauseHere && !m_link->Paused.load()) {
                text = lines.at(i).left(std::max(0, m_set.PckLen));
                text += eol;
                ++i;
            }
            if (!text.isEmpty()) {
                QByteArray packet;
                if (m_set.FileHex) {
                    // Only line ends at the very end are removed before the conversion. Text that
                    // does not convert goes out as these plain bytes.
                    QByteArray raw = text;
                    while (raw.endsWith('\n') || raw.endsWith('\r'))
                        raw.chop(1);
                    QString hex = QString::fromLatin1(raw);
                    if (!IsHexStr(hex))
                        hex = NormalizeHexStr(hex);
                    qint32 len = 0;
                    if (!HexToBuffer(hex, packet, len))
                        packet = raw;
                } else {
                    packet = text;
                }
                const qint64 len = packet.size();
                bytes += len;
                // The gathered lines go out as a normal packet, also when a pause directive
                // ended the packet: the pause begins after them.
                if (!hand(packet))
                    return;
                const qint64 shown = m_set.LineBreak ? text.size() - 3LL * perPacket : text.size();
                if (shown > 0)
                    post(FileSendCodeProgress, LPARAM(shown));
            }
            if (pauseHere) {
                post(FileSendCodePause, pauseMs);
                // The resend values are stored before Paused, as pauseWait() reads them once it
                // sees the pause. pauseMs only goes out in the message; the wait ends when another
                // user of the link clears Paused.
                m_link->ResendWhilePaused = m_set.PauseMsgLast;
                m_link->ResendInterval = m_set.PauseMsgInterval;
                m_link->Paused = true;
            }
            if (!sleepFor(pdelay))
                return;
            if (!pauseWait())
                return;
        }
        if (left != -1) {
            if (left > 0)
                --left;
            if (left == 0)
                run = false;
        }
        if (run && running()) {
            ++pass;
            post(FileSendCodeCycle, pass);
            if (!sleepFor(m_set.Fdelay <= 0 ? 100 : m_set.Fdelay))
                return;
        }
    }
}

void TFileSendThread::runBinary()
{
    QFile f(m_set.FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        QueueLog(QStringLiteral("open send file failed: ") + m_set.FileName, lvError);
        return;
    }
    const qint64 size = f.size();
    post(FileSendCodeSize, LPARAM(size));
    // Must stay ahead of the divisions by PckLen below.
    if (m_set.PckLen <= 0)
        return;
    const qint64 full = size / m_set.PckLen;
    const qint64 rest = size % m_set.PckLen;
    const qint64 pdelay = m_set.Pdelay <= 0 ? 1 : m_set.Pdelay;
    const bool header = m_set.HeadAct && !m_set.Header.isEmpty();
    const QByteArray headerBytes = m_set.Header.toUtf8();
    qint32 pass = 1;
    qint32 left = m_set.Cycles == 0 ? -1 : m_set.Cycles;
    bool run = true;
    while (run && running()) {
        while (m_link->Paused.load() && running())
            TThread::Sleep(10);
        qint64 rateStart = nowMs();
        qint64 bytes = 0;
        for (qint64 k = 0; k < full; ++k) {
            rateReport(rateStart, bytes);
            if (!waitForConnection())
                return;
            if (header && !hand(headerBytes))
                return;
            QByteArray data = f.read(m_set.PckLen);
            if (data.size() != m_set.PckLen) {
                QueueLog(QStringLiteral("read send file failed: ") + m_set.FileName, lvError);
                return;
            }
            // Comes before hand(), because data is moved away there and its size is lost.
            post(FileSendCodeProgress, LPARAM(data.size()));
            if (!hand(std::move(data)))
                return;
            bytes += m_set.PckLen;
            // With Modulo 4 the delay follows packets 0, 4, 8 and so on; the others only yield.
            if (k % m_set.Modulo == 0) {
                if (!sleepFor(pdelay))
                    return;
            } else {
                TThread::Sleep(0);
            }
            if (!pauseWait())
                return;
        }
        if (!running())
            return;
        if (rest > 0) {
            if (!waitForConnection())
                return;
            const qint64 t0 = nowMs();
            if (header) {
                if (!hand(headerBytes))
                    return;
                TThread::Sleep(1);
            }
            QByteArray data = f.read(rest);
            if (data.size() != rest) {
                QueueLog(QStringLiteral("read send file failed: ") + m_set.FileName, lvError);
                return;
            }
            if (!hand(std::move(data)))
                return;
            const qint64 spent = nowMs() - t0;
            // The time spent on handing over is taken off the delay: 1000 ms less 30 ms spent
            // leaves 970, and at least 1 ms remains.
            if (!sleepFor(m_set.Pdelay <= 0 ? 1 : std::max<qint64>(1, m_set.Pdelay - spent)))
                return;
        }
        if (left != -1) {
            if (left > 0)
                --left;
            if (left == 0)
                run = false;
        }
        if (run && running()) {
            // Reading is sequential, so each new pass must rewind.
            if (!f.seek(0))
                return;
            ++pass;
            post(FileSendCodeCycle, pass);
            if (!sleepFor(m_set.Fdelay <= 0 ? 100 : m_set.Fdelay))
                return;
        }
    }
}

void TFileSendThread::Execute()
{
    try {
        if (m_set.TextFile)
            runText();
        else
            runBinary();
    } catch (const std::exception &ex) {
        QueueLog(QStringLiteral("file send general error: ") + QString::fromLocal8Bit(ex.what()), lvError);
    }
    // Reached also after the early returns and after a caught exception, so the end is reported
    // for them too. Ended is set before the message so that its receiver already finds it true.
    m_link->Ended = true;
    post(FileSendCodeEnded, 0);
}
