#include "core/logfile.h"

#include "core/ownerfile.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/trafficlog.h"
#include "core/thrd_logdir.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

const QString TDailyLogFile::DiskFullText = QStringLiteral("Disk full : lower than 2GB free");

namespace {

// Bytes the writer collects before one write.
constexpr qsizetype WriteChunk = 1024 * 1024;

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Appends text as UTF-8 to out: ASCII character by character into out's own room (no copy of
// the line), the rest of the text from its first other character through the codec.
void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char *p = out.data() + at;
    const QChar *s = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x80) {
            out.truncate(at + i);
            out += text.sliced(i).toUtf8();
            return;
        }
        p[i] = char(c);
    }
}

// The file lines of an entry (line form of core/datadefs_log.h) appended as UTF-8.
void appendFileLines(QByteArray &out, const QString &firstPrefix, const TLogListEntry &entry)
{
    if (entry.IsTraffic() && !hasLineBreak(entry.Text)) {
        // One line; its data part goes from the bytes to UTF-8 at once.
        appendUtf8(out, firstPrefix);
        out += ' ';
        appendUtf8(out, entry.Text);
        TrafficLogAppendUtf8(out, entry);
        out += "\r\n";
        return;
    }
    const QString text = LogEntryText(entry);
    static const QByteArray cont(5, ' ');
    ForEachLogLine(text, [&](qsizetype i, QStringView line) {
        if (i == 0)
            appendUtf8(out, firstPrefix);
        else
            out += cont;
        out += ' ';
        appendUtf8(out, line);
        out += "\r\n";
    });
}

} // namespace

TDailyLogFile::TDailyLogFile(QObject *parent) : QObject(parent)
{
    Now = [] { return QDateTime::currentDateTime(); };
    FreeSpace = [](const QString &path) { return TCheckDiskSpaceThread::DiskFreeBytes(path); };
}

TDailyLogFile::~TDailyLogFile()
{
    StopTimers();
    SetQueueTimer(false, 0);
    // Everything handed over is written before the file closes.
    stopWriter();
    Close();
    // The upkeep runs end before the unit goes (each waits for its thread).
    m_runs.clear();
    m_lastRun = nullptr;
}

void TDailyLogFile::Open(const QString &logDir, const QString &namePrefix)
{
    Close();
    m_followSettings = false;
    m_dir = LogPathWithSlash(logDir);
    m_prefix = namePrefix;
}

void TDailyLogFile::Open(const QString &logDir, qint32 instanceNo)
{
    Open(logDir, QString::number(instanceNo));
}

void TDailyLogFile::SetInstanceNo(qint32 n)
{
    m_prefix = QString::number(n);
}

QString TDailyLogFile::LogDir() const
{
    if (!m_followSettings)
        return m_dir;
    // Never a relative file in the current directory: an empty log path means the default.
    return LogPathWithSlash(!LogProps.LogPath.isEmpty() ? LogProps.LogPath : DefaultLogDir);
}

QString TDailyLogFile::FileNameFor(const QDate &day) const
{
    const QString dir = LogDir();
    if (dir.isEmpty() || !day.isValid())
        return QString();
    // Asked for every line: the name of the last day is kept.
    if (day != m_nameDay || dir != m_nameDir || m_prefix != m_namePrefix) {
        m_nameCache = dir + m_prefix + QLatin1Char('_') + day.toString(QStringLiteral("yyyy_MM_dd")) +
                      QStringLiteral(".log");
        m_nameDay = day;
        m_nameDir = dir;
        m_namePrefix = m_prefix;
    }
    return m_nameCache;
}

QDateTime TDailyLogFile::now() const
{
    return Now ? Now() : QDateTime::currentDateTime();
}

QString TDailyLogFile::DiskProbeDir() const
{
    if (!m_probeDir.isEmpty())
        return m_probeDir;
    if (m_followSettings && !DefaultLogDir.isEmpty())
        return DefaultLogDir;
    return LogDir();
}

void TDailyLogFile::reportError(const QString &text)
{
    {
        std::lock_guard<std::mutex> lk(m_errorMutex);
        if (m_reportedError == text)
            return;
        m_reportedError = text;
    }
    if (m_errorsToStderr)
        std::fprintf(stderr, "%s\n", qPrintable(text));
    emit FileError(text);
}

void TDailyLogFile::clearError()
{
    std::lock_guard<std::mutex> lk(m_errorMutex);
    m_reportedError.clear();
}

void TDailyLogFile::dropFile()
{
    // The writer may still hold the file for lines handed over; it closes with the last holder.
    m_stream.reset();
}

void TDailyLogFile::Close()
{
    Flush();
    if (m_stream)
        m_stream->close();
    dropFile();
}

bool TDailyLogFile::openFile(const QString &fileName)
{
    m_fileName = fileName;
    const QFileInfo fi(fileName);
    QString why;
    if (m_ownerOnly) {
        if (!MakeOwnerOnlyDirs(fi.absolutePath(), &why)) {
            reportError(QStringLiteral("create log directory failed: ") + why);
            return false;
        }
    } else {
        QDir().mkpath(fi.absolutePath());
    }
    auto f = std::make_shared<QFile>(fileName);
    const bool existed = fi.exists() || fi.isSymLink();
    // For a new daily file: the older daily files, handed to the upkeep pass.
    const QStringList older =
        existed ? QStringList()
                : QDir(fi.absolutePath()).entryList(QStringList{QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    bool opened = false;
    if (m_ownerOnly) {
        const int fd = OpenOwnerOnlyAppend(fileName, &why);
        opened = fd >= 0 && f->open(fd, mode, QFileDevice::AutoCloseHandle);
        if (fd >= 0 && !opened) {
            why = f->errorString();
            ::close(fd);
        }
    } else {
        opened = f->open(mode);
        if (!opened)
            why = f->errorString();
    }
    if (!opened) {
        reportError(QStringLiteral("open log file failed: ") + fileName + QStringLiteral(" (") + why +
                    QLatin1Char(')'));
        return false;
    }
    m_stream = std::move(f);
    emit FileOpened(fileName);
    if (!existed) {
        m_newFiles = older;
        emit NewDailyFile(fileName);
    }
    return true;
}

bool TDailyLogFile::selectFile(QDate &d)
{
    if (!d.isValid())
        d = now().date();
    QString fn = FileNameFor(d);
    if (fn.isEmpty()) {
        dropFile();
        m_fileName.clear();
        reportError(QStringLiteral("write log file failed: no log directory"));
        return false;
    }
    if (m_newestDay.isValid() && d < m_newestDay && fn != m_fileName && !QFileInfo::exists(fn)) {
        // A late line of a day whose file the upkeep has already packed away.
        d = m_newestDay;
        fn = FileNameFor(d);
    }
    if (fn != m_fileName)
        dropFile();
    if (!m_stream && !openFile(fn)) {
        // A file that failed to open is tried again with the next line.
        m_fileName.clear();
        return false;
    }
    if (!m_newestDay.isValid() || d > m_newestDay)
        m_newestDay = d;
    return true;
}

bool TDailyLogFile::WriteLine(const QString &fileLine, const QDate &day)
{
    return WriteBytes(fileLine.toUtf8(), day);
}

bool TDailyLogFile::WriteBytes(const QByteArray &bytes, const QDate &day)
{
    // After everything handed to the writer, so the line keeps its place.
    Flush();
    QDate d = day;
    if (!selectFile(d))
        return false;
    if (!m_fileLogging)
        return false;
    if (m_stream->write(bytes) != bytes.size()) {
        reportError(QStringLiteral("write log file failed: ") + m_fileName + QStringLiteral(" (") +
                    m_stream->errorString() + QLatin1Char(')'));
        return false;
    }
    clearError();
    return true;
}

void TDailyLogFile::WriteEntry(const TLogListEntry &entry)
{
    TLogListEntry e = entry;
    if (!e.Time.isValid())
        e.Time = now();
    const QDate day = e.Time.date();
    for (const TLogLine &l : FormatLogLines(e))
        WriteLine(l.FileLine(), day);
}

bool TDailyLogFile::QueueEntry(const TLogListEntry &entry)
{
    TLogListEntry e = entry;
    if (!e.Time.isValid())
        e.Time = now();
    return QueueEntry(e, FormatLogTime(e.Time) + QLatin1Char(' ') + LogLevelTag(e.Level));
}

bool TDailyLogFile::QueueEntry(const TLogListEntry &entry, const QString &firstPrefix)
{
    QDate d = entry.Time.isValid() ? entry.Time.date() : now().date();
    if (!selectFile(d) || !m_fileLogging)
        return false;
    TWriteItem item;
    item.File = m_stream;
    item.Prefix = firstPrefix;
    item.Entry = entry;
    item.Bytes = LogEntryBytes(entry);
    enqueue(std::move(item));
    return true;
}

void TDailyLogFile::startWriterLocked()
{
    if (!m_writer.joinable()) {
        m_writerStop = false;
        m_writer = std::thread([this] { writerLoop(); });
    }
}

void TDailyLogFile::handOverSliceLocked()
{
    if (m_sliceItems.empty())
        return;
    startWriterLocked();
    m_pendingBytes += m_sliceBytes;
    if (m_items.empty()) {
        m_items.swap(m_sliceItems);
    } else {
        for (TWriteItem &i : m_sliceItems)
            m_items.push_back(std::move(i));
        m_sliceItems.clear();
    }
    m_sliceBytes = 0;
}

void TDailyLogFile::enqueue(TWriteItem item)
{
    // Within a slice the item waits on the owner's thread, without the lock, for the slice's end.
    if (m_inSlice) {
        m_sliceBytes += item.Bytes;
        m_sliceItems.push_back(std::move(item));
        return;
    }
    std::lock_guard<std::mutex> lk(m_writerMutex);
    startWriterLocked();
    m_pendingBytes += item.Bytes;
    m_items.push_back(std::move(item));
    m_writerWake.notify_one();
}

void TDailyLogFile::BeginSlice()
{
    m_inSlice = true;
}

void TDailyLogFile::EndSlice()
{
    m_inSlice = false;
    if (m_sliceItems.empty())
        return;
    std::lock_guard<std::mutex> lk(m_writerMutex);
    handOverSliceLocked();
    m_writerWake.notify_one();
}

void TDailyLogFile::Flush()
{
    std::unique_lock<std::mutex> lk(m_writerMutex);
    // What an open slice collected goes first, so nothing handed over is left behind.
    handOverSliceLocked();
    if (!m_items.empty())
        m_writerWake.notify_one();
    m_writerIdle.wait(lk, [this] { return m_items.empty() && !m_writerBusy; });
}

qsizetype TDailyLogFile::PendingBytes() const
{
    std::lock_guard<std::mutex> lk(m_writerMutex);
    return m_pendingBytes + m_sliceBytes;
}

void TDailyLogFile::stopWriter()
{
    {
        std::lock_guard<std::mutex> lk(m_writerMutex);
        // An open slice's items are written too.
        handOverSliceLocked();
        if (!m_writer.joinable())
            return;
        m_writerStop = true;
        m_writerWake.notify_one();
    }
    m_writer.join();
}

void TDailyLogFile::writerLoop()
{
    std::vector<TWriteItem> batch;
    // The bytes of one write, its room kept from batch to batch.
    QByteArray buf;
    buf.reserve(WriteChunk + 64 * 1024);
    std::unique_lock<std::mutex> lk(m_writerMutex);
    for (;;) {
        m_writerWake.wait(lk, [this] { return m_writerStop || !m_items.empty(); });
        if (m_items.empty())
            break; // stopped with nothing left
        // The batch's buffer (emptied, its room kept) goes back for the next items.
        batch.swap(m_items);
        m_writerBusy = true;
        lk.unlock();
        writeBatch(batch, buf);
        lk.lock();
        m_writerBusy = false;
        if (m_items.empty())
            m_writerIdle.notify_all();
    }
    m_writerIdle.notify_all();
}

void TDailyLogFile::writeBatch(std::vector<TWriteItem> &batch, QByteArray &buf)
{
    buf.resize(0);
    std::shared_ptr<QFile> file;
    qsizetype doneBytes = 0;
    const auto flushBuf = [&] {
        if (file && !buf.isEmpty()) {
            try {
                if (file->write(buf) != buf.size())
                    reportError(QStringLiteral("write log file failed: ") + file->fileName() + QStringLiteral(" (") +
                                file->errorString() + QLatin1Char(')'));
                else
                    clearError();
            } catch (const std::exception &ex) {
                std::fprintf(stderr, "write log file failed: %s\n", ex.what());
            }
        }
        buf.resize(0);
        // What is written leaves the backlog at once, so the drains may hand over more.
        std::lock_guard<std::mutex> lk(m_writerMutex);
        m_pendingBytes = std::max<qsizetype>(m_pendingBytes - doneBytes, 0);
        doneBytes = 0;
        m_writerIdle.notify_all();
    };
    for (TWriteItem &item : batch) {
        if (item.File != file) {
            flushBuf();
            file = item.File;
        }
        try {
            if (item.IsRaw)
                buf += item.Raw;
            else
                appendFileLines(buf, item.Prefix, item.Entry);
        } catch (const std::exception &ex) {
            // Out of memory: the entry is lost, the others are written.
            std::fprintf(stderr, "write log entry failed: %s\n", ex.what());
        }
        doneBytes += item.Bytes;
        // The item's texts are released as soon as they are in the buffer.
        item = TWriteItem{};
        if (buf.size() >= WriteChunk)
            flushBuf();
    }
    flushBuf();
    file.reset();
    batch.clear();
}

bool TDailyLogFile::queueLogSlice()
{
    const QList<TLogListEntry> slice = TakeLogEntries(256, WriterBacklogMax / 4);
    BeginSlice();
    for (const TLogListEntry &e : slice) {
        try {
            QueueEntry(e);
        } catch (const std::exception &ex) {
            std::fprintf(stderr, "write log entry failed: %s\n", ex.what());
        }
    }
    EndSlice();
    return !slice.isEmpty();
}

void TDailyLogFile::WriteQueued()
{
    for (;;) {
        {
            // Room in the backlog first.
            std::unique_lock<std::mutex> lk(m_writerMutex);
            m_writerIdle.wait(lk, [this] { return m_pendingBytes < WriterBacklogMax || m_items.empty(); });
        }
        if (!queueLogSlice())
            return;
    }
}

void TDailyLogFile::drainQueueTick()
{
    while (PendingBytes() < WriterBacklogMax) {
        if (!queueLogSlice())
            return;
    }
}

void TDailyLogFile::CheckDiskSpace()
{
    if (!IsExistingLogDir(LogDir()))
        return;
    const QString probe = DiskProbeDir();
    const qint64 freeBytes = FreeSpace ? FreeSpace(probe) : TCheckDiskSpaceThread::DiskFreeBytes(probe);
    const bool full = freeBytes < 0 || (freeBytes / 1024 / 1024) / 1014 < 2;
    if (full) {
        if (m_stream && m_fileLogging) {
            // After the lines handed over before the check, through the writer.
            TWriteItem item;
            item.File = m_stream;
            item.Raw = DiskFullText.toUtf8();
            item.IsRaw = true;
            item.Bytes = item.Raw.size();
            enqueue(std::move(item));
        }
        m_fileLogging = false;
    } else {
        m_fileLogging = true;
    }
}

bool TDailyLogFile::StartUpkeep()
{
    // The pass may pack the older files away: the lines handed over for them are written first.
    Flush();
    // Finished runs are freed; one still running is kept until it ends.
    m_runs.erase(std::remove_if(m_runs.begin(), m_runs.end(),
                                [](const std::unique_ptr<TLogDirThread> &t) { return t->Finished(); }),
                 m_runs.end());
    m_lastRun = nullptr;
    try {
        auto t = std::make_unique<TLogDirThread>(true, LogProps, m_fileName, m_newFiles);
        t->SetPriority(-2);
        if (!t->Start()) {
            QueueLog(QStringLiteral("start log directory maintenance failed"), lvError);
            return false;
        }
        m_lastRun = t.get();
        m_runs.push_back(std::move(t));
        return true;
    } catch (const std::exception &) {
        QueueLog(QStringLiteral("log directory maintenance general error"), lvError);
        return false;
    }
}

void TDailyLogFile::StartTimers(int upkeepDelayMs)
{
    if (!m_diskTimer) {
        m_diskTimer = new QTimer(this);
        m_diskTimer->setInterval(1000);
        connect(m_diskTimer, &QTimer::timeout, this, [this] { CheckDiskSpace(); });
        m_upkeepTimer = new QTimer(this);
        m_upkeepTimer->setSingleShot(true);
        connect(m_upkeepTimer, &QTimer::timeout, this, [this] { StartUpkeep(); });
        connect(this, &TDailyLogFile::NewDailyFile, m_upkeepTimer, [this] {
            if (m_diskTimer->isActive())
                m_upkeepTimer->start();
        });
    }
    m_upkeepTimer->setInterval(std::max(upkeepDelayMs, 0));
    m_diskTimer->start();
}

void TDailyLogFile::StopTimers()
{
    if (m_diskTimer) {
        m_diskTimer->stop();
        m_upkeepTimer->stop();
    }
}

void TDailyLogFile::SetQueueTimer(bool enabled, quint32 interval)
{
    if (!enabled) {
        if (m_queueTimer)
            m_queueTimer->stop();
        return;
    }
    if (!m_queueTimer) {
        m_queueTimer = new QTimer(this);
        m_queueTimer->setTimerType(Qt::PreciseTimer);
        connect(m_queueTimer, &QTimer::timeout, this, [this] { drainQueueTick(); });
    }
    m_queueTimer->setInterval(int(std::min<quint32>(interval, 0x7FFFFFFF)));
    m_queueTimer->start();
}
