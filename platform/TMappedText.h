// Read-only, line-numbered access to a text file, or a byte range of it, without reading it
// into memory: the range is mapped window by window to count its lines and to keep a sparse
// index of line starts, and a line is copied out only when asked for. So a file larger than the
// machine's memory can be counted and served.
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

    // Maps length bytes of the file from offset (length -1: to the end of the file) and counts
    // their lines, windowBytes at a time. False, with ErrorString(), when the file cannot be
    // opened or read.
    bool Open(const QString &fileName, qint64 offset = 0, qint64 length = -1,
              qint64 windowBytes = 64 * 1024 * 1024);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Number of lines of the mapped range.
    qint64 LineCount() const { return m_lines; }
    // Bytes of the mapped range (the "end of the mapped text" as an offset).
    qint64 Size() const { return m_length; }
    // Offset of the start of line i within the range, or -1.
    qint64 LineStart(qint64 i);
    // The bytes of line i up to, not including, its line break. False when i is out of range
    // or the bytes cannot be read any more (the file shrank).
    bool Line(qint64 i, QByteArray *out);

    QString ErrorString() const { return m_error; }

private:
    bool countLines();
    // Makes [off, off + len) of the range readable in the view; off and len are range-relative.
    bool ensureView(qint64 off, qint64 len);
    void dropView();
    // Offset just after the line break of the line that starts at pos (range end when none).
    bool nextLineStart(qint64 pos, qint64 *next, qint64 *lineEnd);

    static constexpr qint64 kStride = 1024; // one index entry per kStride lines

    int m_fd = -1;
    qint64 m_offset = 0;  // file offset of the range
    qint64 m_length = 0;  // bytes of the range
    qint64 m_window = 0;
    qint64 m_lines = 0;
    bool m_hasCR = false; // the range holds a CR, so line ends are searched byte by byte
    std::vector<qint64> m_index; // start of line k * kStride
    QString m_error;

    // The mapped view used to serve lines.
    const char *m_viewMap = nullptr; // start of the mapping (page aligned)
    size_t m_viewMapLen = 0;
    qint64 m_viewOff = 0;  // range offset of the first readable byte
    qint64 m_viewLen = 0;  // readable bytes from m_viewOff
    const char *m_viewData = nullptr;

    // Cursor of the last served line, so reading lines in order costs one scan per line.
    qint64 m_curLine = -1;
    qint64 m_curStart = 0;
};
