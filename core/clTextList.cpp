/*
 * Serves the lines of a text file by number from an array of chunks counted from 1. The
 * constructor only notes the file's name and size; Load() then opens it as chunk 1 and counts its
 * lines. Later additions, from a stream, another file or the growth of the list's own file, go
 * through addChunkFrom(), which copies the bytes to a temporary file and appends a chunk numbered
 * after the last one. GetLine() turns a global number into one local to the chunk by subtracting
 * its FirstLine, so FirstLine, LineCount and m_count must stay in step.
 */
#include "core/clTextList.h"

#include "core/datadefs_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TProgressThread::TProgressThread(bool createSuspended, std::function<void(qint32)> proc, qint32 param)
    : TThread(createSuspended), m_proc(std::move(proc)), m_param(param)
{
    SetStackSize(4 * 1024 * 1024);
    SetFreeOnTerminate(true);
}

void TProgressThread::Execute()
{
    while (!Terminated()) {
        if (m_proc) {
            // Callback and parameter are captured by value, so the call that runs on the other
            // thread touches no member of this object.
            auto proc = m_proc;
            const qint32 param = m_param;
            Synchronize([proc, param] { proc(param); });
        }
        // 20 sleeps of 50 ms make the one-second period; the slices let Terminate() take effect
        // after about 50 ms instead of a full second.
        for (int i = 0; i < 20 && !Terminated(); ++i)
            Sleep(50);
    }
}

TTextList::TTextList(const QString &fileName, qint32 chunkSize, qint32)
{
    // Element 0 is a placeholder that makes chunk numbers equal to vector indexes. When the file
    // is refused below, it stays the sole element and the list remains inactive.
    m_chunkArray.resize(1);
    if (!QFileInfo(fileName).isFile())
        return;
    m_fileName = fileName;
    // Zero or a negative size is kept as 0, which makes LoadAppended() refuse every growth.
    m_chunkSize = chunkSize > 0 ? quint32(chunkSize) : 0;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    m_fileSize = f.size();
    m_noOfFiles = 1;
    m_chunkArray.resize(2);
    m_active = true;
}

TTextList::~TTextList()
{
    // The thread frees itself, so it is stopped through the shared control object and not through
    // a pointer to the thread.
    if (m_progress)
        m_progress->Terminate();
    for (size_t i = 1; i < m_chunkArray.size(); ++i) {
        TSplitArray &c = m_chunkArray[i];
        if (c.Handle > 0)
            ::close(c.Handle);
        c.Handle = 0;
        // The reader is released before the temporary file under it is removed. The list's own
        // file has an empty TempFile and is therefore never deleted.
        c.Text.reset();
        if (!c.TempFile.isEmpty() && QFile::exists(c.TempFile))
            QFile::remove(c.TempFile);
        c.TempFile.clear();
    }
    m_chunkArray.clear();
}

void TTextList::SetProgressThread(TProgressThread *t)
{
    // The previous thread is told to stop before its control is replaced; passing nullptr just
    // stops it.
    if (m_progress)
        m_progress->Terminate();
    m_progress = t ? t->Control() : nullptr;
}

void TTextList::SetTempDir(const QString &dir)
{
    m_tempDir = dir;
    if (!m_tempDir.isEmpty() && !m_tempDir.endsWith('/'))
        m_tempDir += '/';
}

bool TTextList::Load()
{
    // The cast comes before the multiplication: 3000 MB gives 3000000000, which would not fit a
    // signed 32-bit integer.
    return LoadFromFile(m_fileName, qint64(m_chunkSize) * 1000000);
}

bool TTextList::LoadFromFile(const QString &fileName, qint64 chunkBytes)
{
    QElapsedTimer clock;
    clock.start();
    m_count = 0;
    bool ok = true;
    // When the constructor refused the file, m_noOfFiles is 0: nothing is opened, the count is 0
    // and the result is still true.
    if (m_noOfFiles == 1) {
        TSplitArray &c = m_chunkArray[1];
        c.Text = std::make_unique<TMappedText>();
        // The file is read in blocks of its own size; the chunk size does not bound them.
        Q_UNUSED(chunkBytes);
        if (c.Text->Open(fileName, 0, m_fileSize)) {
            c.Used = true;
            c.FirstLine = 0;
            c.LineCount = c.Text->LineCount();
            // LastLine is inclusive: 10 lines give 0 to 9, and a chunk without lines gives -1.
            c.LastLine = c.LineCount - 1;
            c.ByteSize = m_fileSize;
            m_count = c.LineCount;
        } else {
            c.Text.reset();
            c.Used = false;
            c.LineCount = 0;
            ok = false;
        }
    }
    m_loadTime = quint32(clock.elapsed());
    return ok;
}

const TSplitArray *TTextList::Chunk(qint32 index) const
{
    if (index < 1 || size_t(index) >= m_chunkArray.size())
        return nullptr;
    return &m_chunkArray[size_t(index)];
}

void TTextList::GetLine(QString &line, qint64 index, qint32 chunk)
{
    line.clear();
    // The number is global, and the caller must name the chunk that holds it; no other chunk is
    // searched.
    if (index < 0 || index >= m_count || chunk < 1 || size_t(chunk) >= m_chunkArray.size())
        return;
    TSplitArray &c = m_chunkArray[size_t(chunk)];
    if (!c.Text)
        return;
    const qint64 local = index - c.FirstLine;
    if (local < 0 || local >= c.Text->LineCount())
        return;
    QByteArray bytes;
    if (!c.Text->Line(local, &bytes)) {
        // Each failure replaces the stored message, while m_errorLogged lets just the first into
        // the log, so scrolling over an unreadable region does not flood it.
        m_lastError = QStringLiteral("read %1 failed: %2")
                          .arg(c.TempFile.isEmpty() ? m_fileName : c.TempFile, c.Text->ErrorString());
        if (!m_errorLogged) {
            m_errorLogged = true;
            QueueLog(m_lastError, lvError);
        }
        return;
    }
    // Latin-1 maps each byte to one character and cannot fail; UTF-8 decoding puts replacement
    // characters where bytes are invalid.
    line = m_utf8Dec ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QString TTextList::GetLine(qint64 index, qint32 chunk)
{
    QString s;
    GetLine(s, index, chunk);
    return s;
}

QString TTextList::chunkTempDir()
{
    if (!m_tempDir.isEmpty())
        return m_tempDir;
    if (!m_privateDir) {
        // QTemporaryDir makes a directory with an unpredictable name, readable by its owner only.
        m_privateDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/zeltextlist-XXXXXX");
        if (!m_privateDir->isValid()) {
            // Dropping the failed object lets the next call try again; the empty result makes
            // addChunkFrom() give up.
            m_privateDir.reset();
            return {};
        }
    }
    return m_privateDir->path() + '/';
}

// Copies len bytes from offset into a new temporary file and appends it as a chunk. The array and
// the counters change only after the copy has been opened, so a return of 0 leaves the numbering
// as it was.
qint64 TTextList::addChunkFrom(QIODevice *src, qint64 offset, qint64 len)
{
    if (!src || len <= 0)
        return 0;
    const QString dir = chunkTempDir();
    if (dir.isEmpty())
        return 0;
    const qint32 idx = qint32(m_chunkArray.size());
    // An unpredictable name, created exclusively with owner-only rights.
    QByteArray tmpl = QFile::encodeName(dir + "Mirvola_" + QString::number(idx) + "_XXXXXX");
    // mkstemp writes the chosen name back into tmpl, which is why the name is decoded only
    // afterwards.
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return 0;
    const QString tempName = QFile::decodeName(tmpl);
    bool ok = src->seek(offset);
    QByteArray buf;
    qint64 left = len;
    while (ok && left > 0) {
        // At most 1 MiB is held in memory at a time, whatever the length of the piece.
        buf = src->read(std::min<qint64>(left, 1024 * 1024));
        if (buf.isEmpty())
            break; // the device held less than announced
        const char *p = buf.constData();
        qint64 n = buf.size();
        while (n > 0) {
            // A write may take only part of the block; p and n then move on by what was taken, and
            // an interrupted call is repeated.
            const ssize_t w = ::write(fd, p, size_t(n));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            p += w;
            n -= w;
        }
        left -= buf.size();
    }
    ::close(fd);
    auto text = std::make_unique<TMappedText>();
    // A copy that failed or holds no bytes is deleted here, so no empty chunk enters the array by
    // this path.
    if (!ok || !text->Open(tempName, 0, -1) || text->Size() == 0) {
        QFile::remove(tempName);
        return 0;
    }
    TSplitArray c;
    bool anyUsed = false;
    for (size_t i = 1; i < m_chunkArray.size(); ++i)
        anyUsed = anyUsed || m_chunkArray[i].Used;
    c.FirstLine = anyUsed ? m_chunkArray.back().LastLine + 1 : 0;
    c.LineCount = text->LineCount();
    c.LastLine = c.FirstLine + c.LineCount - 1;
    c.ByteSize = text->Size();
    c.TempFile = tempName;
    c.Used = true;
    c.Text = std::move(text);
    const qint64 lines = c.LineCount;
    // Growing the vector may move its elements, so pointers obtained from Chunk() earlier are not
    // valid after this.
    m_chunkArray.push_back(std::move(c));
    m_noOfFiles += 1;
    m_count += lines;
    return lines;
}

qint64 TTextList::AddChunk(QIODevice *stream)
{
    if (!stream)
        return 0;
    // The device must be open and seekable, since the copy begins with a seek to its start.
    const qint64 size = stream->size();
    if (size <= 0)
        return 0;
    return addChunkFrom(stream, 0, size);
}

qint64 TTextList::AddFile(const QString &fileName)
{
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
        return 0;
    return AddChunk(&f);
}

qint64 TTextList::LoadAppended()
{
    QFile f(m_fileName);
    if (m_fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = f.size();
    // An unchanged or shrunken file adds nothing.
    if (size <= m_fileSize)
        return 0;
    const qint64 growth = size - m_fileSize;
    const qint64 chunkBytes = qint64(m_chunkSize) * 1000000;
    // With 5 MB chunks, a growth of 9999999 bytes gives 1 + 1 = 2 and is taken; 10000000 gives 3
    // and is refused. Testing for zero first also prevents a division by zero.
    if (chunkBytes <= 0 || growth / chunkBytes + 1 > 2)
        return 0;
    const qint64 lines = addChunkFrom(&f, m_fileSize, growth);
    // Appended bytes always hold a line; none means the chunk could not be made, and the
    // growth stays to be loaded by the next call instead of being skipped.
    if (lines > 0)
        m_fileSize = size;
    return lines;
}

// With true, renumbers the chunks in array order: 100 and 20 lines become 0 to 99 and 100 to 119.
// With false, only Used is cleared and the old ranges stay. Either way the number of chunks is
// returned and m_count is not touched.
qint32 TTextList::SetLineRanges(bool active)
{
    const qint32 n = qint32(m_chunkArray.size()) - 1;
    qint64 first = 0;
    for (size_t i = 1; i < m_chunkArray.size(); ++i) {
        TSplitArray &c = m_chunkArray[i];
        if (active) {
            c.FirstLine = first;
            c.LastLine = first + c.LineCount - 1;
            c.Used = true;
            first += c.LineCount;
        } else {
            c.Used = false;
        }
    }
    return n;
}

// Sums just the chunks in use, so it drops to 0 after SetLineRanges(false), while Count() keeps
// its value.
qint64 TTextList::GetLineCount() const
{
    qint64 n = 0;
    for (size_t i = 1; i < m_chunkArray.size(); ++i)
        if (m_chunkArray[i].Used)
            n += m_chunkArray[i].LineCount;
    return n;
}

qint64 TTextList::ChunkLineCount(qint32 index) const
{
    const TSplitArray *c = Chunk(index);
    return c ? c->LineCount : 0;
}

bool TTextList::ChunkUsed(qint32 index) const
{
    const TSplitArray *c = Chunk(index);
    return c && c->Used;
}

qint64 TTextList::GetFileSizeOf(const QString &fileName)
{
    QFileInfo fi(fileName);
    return fi.exists() && fi.isFile() ? fi.size() : 0;
}

// Asks the file anew; a result above FileSize() means growth that LoadAppended() has not yet taken
// on.
qint64 TTextList::CurrentFileSize() const
{
    QFile f(m_fileName);
    if (m_fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return 0;
    return f.size();
}
