// Read-only, numbered access to the lines of a possibly very large text file. The file, or
// pieces of it, are taken as "chunks", each with its own line index; the lines of all chunks
// are numbered consecutively. Nothing of the file is read into memory: a chunk is read block
// by block (TMappedText) and a line is copied out only when asked for. A line that cannot be
// read any more (another process truncated the file) reads empty and is reported: LastError()
// and one logged error per list. Lines end at LF, at CR, or at a CR LF pair (one break); the
// count is one pass over the file, as fast for CR LF files as for LF files
// (bench/rec_textlist_bench.sh compares it with `wc -l` for both).
#pragma once

#include "platform/TMappedText.h"
#include "platform/TThread.h"
#include "platform/winmsg.h"

#include <QIODevice>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

// One chunk of the list.
struct TSplitArray {
    std::unique_ptr<TMappedText> Text; // the opened chunk, or nullptr
    qint64 FirstLine = 0;              // global number of the chunk's first line
    qint64 LastLine = 0;               // global number of the chunk's last line
    QString TempFile;                  // temporary file with the chunk's bytes; empty for the list's own file
    int Handle = 0;                    // a file handle held by the chunk; 0 = none
    qint64 ByteSize = 0;
    qint64 LineCount = 0;
    bool Used = false; // the chunk takes part in the numbering
};

// Keeps the wait form's progress bar painted during long loads: runs Proc(Param) on the GUI
// thread once a second until terminated. Free-on-terminate; reach it through Control().
class TProgressThread : public TThread {
public:
    TProgressThread(bool createSuspended, std::function<void(qint32)> proc, qint32 param);

protected:
    void Execute() override;

private:
    std::function<void(qint32)> m_proc;
    qint32 m_param;
};

class TTextList {
public:
    // The third argument is not evaluated.
    TTextList(const QString &fileName, qint32 chunkSize, qint32 unused = 0);
    ~TTextList();
    TTextList(const TTextList &) = delete;
    TTextList &operator=(const TTextList &) = delete;

    // Counts the lines of the file (read in blocks; the chunk size in MB, 1 MB = 1000000
    // bytes, bounds only what LoadAppended takes on).
    bool Load();
    bool LoadFromFile(const QString &fileName, qint64 chunkBytes);
    // Line Index of chunk Chunk without its line break; empty when out of range or when it
    // cannot be read (LastError() then says why).
    void GetLine(QString &line, qint64 index, qint32 chunk);
    QString GetLine(qint64 index, qint32 chunk = 1);
    // Saves the device's bytes from its start into a private temporary file and opens it as a
    // new chunk after the others; returns the chunk's line count (0 for none or an empty one).
    qint64 AddChunk(QIODevice *stream);
    qint64 AddFile(const QString &fileName);
    // Maps what was appended to the file since it was covered as a new chunk, when that growth
    // is less than two chunk sizes; returns the new chunk's line count.
    qint64 LoadAppended();
    qint32 SetLineRanges(bool active);
    qint64 GetLineCount() const;
    qint64 ChunkLineCount(qint32 index) const;
    bool ChunkUsed(qint32 index) const;
    static qint64 GetFileSizeOf(const QString &fileName);
    qint64 CurrentFileSize() const;

    bool Active() const { return m_active; }
    QString FileName() const { return m_fileName; }
    qint32 NoOfFiles() const { return m_noOfFiles; }
    qint64 FileSize() const { return m_fileSize; }
    HWND WaitWnd() const { return m_waitWnd; }
    void SetWaitWnd(HWND h) { m_waitWnd = h; }
    HWND MsgWnd() const { return m_msgWnd; }
    void SetMsgWnd(HWND h) { m_msgWnd = h; }
    quint32 ChunkSize() const { return m_chunkSize; }
    qint64 Count() const { return m_count; }
    quint32 LoadTime() const { return m_loadTime; }
    bool Utf8Dec() const { return m_utf8Dec; }
    void SetUtf8Dec(bool v) { m_utf8Dec = v; }
    qint32 Chunks() const { return qint32(m_chunkArray.size()) - 1; }
    bool MultiFiles() const { return m_multiFiles; }
    void SetMultiFiles(bool v) { m_multiFiles = v; }
    // Directory of the temporary chunk files, ending in "/". Empty: a private directory
    // (owner only) made on first use and removed with the list.
    QString TempDir() const { return m_tempDir; }
    void SetTempDir(const QString &dir);

    const TSplitArray *Chunk(qint32 index) const;
    // The last read failure ("read <file> failed: ..."), empty when none.
    QString LastError() const { return m_lastError; }

    // Set while a load runs; terminated when the list is freed.
    void SetProgressThread(TProgressThread *t);

private:
    qint64 addChunkFrom(QIODevice *src, qint64 offset, qint64 len);
    QString chunkTempDir();

    bool m_active = false;
    QString m_fileName;
    qint32 m_noOfFiles = 0;
    qint64 m_fileSize = 0;
    HWND m_waitWnd = 0;
    HWND m_msgWnd = 0;
    quint32 m_chunkSize = 0;
    qint64 m_count = 0;
    quint32 m_loadTime = 0;
    bool m_utf8Dec = false;
    bool m_multiFiles = false;
    QString m_tempDir;
    std::unique_ptr<QTemporaryDir> m_privateDir;
    std::vector<TSplitArray> m_chunkArray; // element 0 is not used
    std::shared_ptr<TThreadControl> m_progress;
    QString m_lastError;
    bool m_errorLogged = false;
};
