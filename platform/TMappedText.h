// Read-only, line-numbered access to a text file, or a byte range of it, without reading it
// into memory: the range is read block by block (plain reads into one buffer, no mapping) to
// count its lines and to keep a sparse index of line starts, and a line is copied out only
// when asked for. So a file larger than the machine's memory can be counted and served, and a
// file another process truncates meanwhile gives a read error (false, ErrorString()), never a
// crash. Not thread-safe: one object serves one thread at a time.
//
// Lines end at LF, at CR, or at a CR LF pair (the pair is one line break); a last line without
// a line break is a line too, and nothing after the last line break is.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

class TMappedText {
public:
    TMappedText() = default;
    ~TMappedText();
    TMappedText(const TMappedText &) = delete;
    TMappedText &operator=(const TMappedText &) = delete;

    // Takes length bytes of the file from offset (length -1: to the end of the file) and counts
    // their lines, reading at most blockBytes (4 KiB .. 256 KiB) at a time. False, with
    // ErrorString(), when the file cannot be opened or read (also when it shrank meanwhile).
    bool Open(const QString &fileName, qint64 offset = 0, qint64 length = -1, qint64 blockBytes = 256 * 1024);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Number of lines of the mapped range.
    qint64 LineCount() const { return m_lines; }
    // Bytes of the mapped range (the "end of the mapped text" as an offset).
    qint64 Size() const { return m_length; }
    // Offset of the start of line i within the range, or -1.
    qint64 LineStart(qint64 i);
    // The bytes of line i up to, not including, its line break. False when i is out of range
    // or the bytes cannot be read any more (the file shrank; ErrorString() says so).
    bool Line(qint64 i, QByteArray *out);

    QString ErrorString() const { return m_error; }

private:
    bool countLines();
    // Reads exactly len bytes at range offset off into dst; false (m_error set) when the file
    // holds fewer bytes there now or the read fails.
    bool readAt(qint64 off, char *dst, qint64 len);
    // Makes the buffer hold the bytes from range offset off (as many as fit).
    bool fill(qint64 off);
    // Offset just after the line break of the line that starts at pos (range end when none).
    bool nextLineStart(qint64 pos, qint64 *next, qint64 *lineEnd);

    static constexpr qint64 kStride = 1024; // one index entry per kStride lines

    int m_fd = -1;
    qint64 m_offset = 0; // file offset of the range
    qint64 m_length = 0; // bytes of the range
    qint64 m_block = 0;  // bytes of one read
    qint64 m_lines = 0;
    bool m_hasCR = false;        // the range holds a CR, so line ends are searched byte by byte
    std::vector<qint64> m_index; // start of line k * kStride
    QString m_error;

    // The buffer lines are served from: the range bytes [m_bufOff, m_bufOff + m_bufLen).
    std::vector<char> m_buf;
    qint64 m_bufOff = 0;
    qint64 m_bufLen = 0;

    // Cursor of the last served line, so reading lines in order costs one scan per line.
    qint64 m_curLine = -1;
    qint64 m_curStart = 0;
};
