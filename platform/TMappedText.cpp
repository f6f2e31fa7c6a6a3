#include "platform/TMappedText.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Records the start of every kStride-th line while counting the LF of one window.
struct Marker {
    qint64 &terms;
    qint64 &nextMark;
    std::vector<qint64> &index;
    qint64 stride;
    // Takes the LF positions of one 64-byte block (bit i: byte base + i).
    inline void block(quint64 m, qint64 base)
    {
        const int cnt = __builtin_popcountll(m);
        if (terms + cnt < nextMark) {
            terms += cnt;
            return;
        }
        while (m) {
            if (++terms == nextMark) {
                index.push_back(base + __builtin_ctzll(m) + 1);
                nextMark += stride;
            }
            m &= m - 1;
        }
    }
};

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool countLFAvx2(const char *p, qint64 n, qint64 &i, Marker &mk, qint64 pos)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    __m256i anyCR = _mm256_setzero_si256();
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
        anyCR = _mm256_or_si256(anyCR, _mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr)));
        const quint64 m = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)))) |
                          quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)))) << 32;
        if (m)
            mk.block(m, pos + i);
    }
    return !_mm256_testz_si256(anyCR, anyCR);
}
#endif

#if defined(__SSE2__)
bool countLFSse2(const char *p, qint64 n, qint64 &i, Marker &mk, qint64 pos)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    __m128i anyCR = _mm_setzero_si128();
    for (; i + 64 <= n; i += 64) {
        __m128i v[4];
        quint64 m = 0;
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * k));
            anyCR = _mm_or_si128(anyCR, _mm_cmpeq_epi8(v[k], cr));
            m |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v[k], lf)))) << (16 * k);
        }
        if (m)
            mk.block(m, pos + i);
    }
    return _mm_movemask_epi8(anyCR) != 0;
}
#endif

// Counts the LF of p[0..n) (range offset pos) and marks line starts; answers whether the
// window holds a CR, in which case the caller counts it again byte by byte.
bool countLF(const char *p, qint64 n, qint64 pos, qint64 &terms, qint64 &nextMark, std::vector<qint64> &index)
{
    Marker mk{terms, nextMark, index, 1024};
    qint64 i = 0;
    bool hasCR = false;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        hasCR = countLFAvx2(p, n, i, mk, pos);
    else
#endif
    {
#if defined(__SSE2__)
        hasCR = countLFSse2(p, n, i, mk, pos);
#endif
    }
    for (; i < n; ++i) {
        if (p[i] == '\n')
            mk.block(1, pos + i);
        else if (p[i] == '\r')
            hasCR = true;
    }
    return hasCR;
}

} // namespace

TMappedText::~TMappedText()
{
    Close();
}

void TMappedText::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_lines = 0;
    m_length = 0;
    m_offset = 0;
    m_index.clear();
    m_buf.clear();
    m_buf.shrink_to_fit();
    m_bufOff = 0;
    m_bufLen = 0;
    m_curLine = -1;
}

bool TMappedText::Open(const QString &fileName, qint64 offset, qint64 length, qint64 blockBytes)
{
    Close();
    m_error.clear();
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("not a regular file");
        ::close(fd);
        return false;
    }
    const qint64 fsize = st.st_size;
    if (offset < 0 || offset > fsize) {
        m_error = QStringLiteral("offset beyond the end of the file");
        ::close(fd);
        return false;
    }
    if (length < 0 || offset + length > fsize)
        length = fsize - offset;
    m_fd = fd;
    m_offset = offset;
    m_length = length;
    m_block = std::clamp<qint64>(blockBytes, 4096, 256 * 1024);
    if (!countLines()) {
        const QString err = m_error;
        Close();
        m_error = err;
        return false;
    }
    return true;
}

bool TMappedText::readAt(qint64 off, char *dst, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pread(m_fd, dst + done, size_t(len - done), off_t(m_offset + off + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = QStringLiteral("read failed: ") + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        if (n == 0) {
            m_error = QStringLiteral("the file has shrunk");
            return false;
        }
        done += n;
    }
    return true;
}

bool TMappedText::countLines()
{
    static_assert(kStride == 1024, "countLF marks every 1024th line");
    m_index.assign(1, 0);
    m_lines = 0;
    m_hasCR = false;
    qint64 terms = 0;
    qint64 nextMark = kStride;
    auto mark = [&](qint64 start) {
        if (++terms == nextMark) {
            m_index.push_back(start);
            nextMark += kStride;
        }
    };
    posix_fadvise(m_fd, off_t(m_offset), off_t(m_length), POSIX_FADV_SEQUENTIAL);
    std::vector<char> block(size_t(std::min(m_block, std::max<qint64>(m_length, 1))));
    // A CR that ended the block before: its line break is one byte or, with an LF first in
    // this block, the pair.
    bool pendingCR = false;
    char last = 0;
    qint64 pos = 0;
    while (pos < m_length) {
        const qint64 n = std::min<qint64>(qint64(block.size()), m_length - pos);
        if (!readAt(pos, block.data(), n))
            return false;
        const char *p = block.data();
        last = p[n - 1];
        // Fast pass: LF breaks only; a block holding a CR is counted again byte by byte.
        const qint64 termsBefore = terms, nextMarkBefore = nextMark;
        const size_t marksBefore = m_index.size();
        const bool hasCR = pendingCR || countLF(p, n, pos, terms, nextMark, m_index);
        if (hasCR) {
            m_hasCR = true;
            terms = termsBefore;
            nextMark = nextMarkBefore;
            m_index.resize(marksBefore);
            for (qint64 i = 0; i < n; ++i) {
                const char c = p[i];
                if (pendingCR) {
                    pendingCR = false;
                    if (c == '\n') {
                        mark(pos + i + 1); // the pair ends here
                        continue;
                    }
                    mark(pos + i); // the CR alone was the break
                }
                if (c == '\n')
                    mark(pos + i + 1);
                else if (c == '\r')
                    pendingCR = true;
            }
        }
        pos += n;
    }
    if (pendingCR)
        mark(m_length);
    m_lines = terms;
    // A last line without a line break is a line too.
    if (m_length > 0 && last != '\n' && last != '\r')
        ++m_lines;
    return true;
}

bool TMappedText::fill(qint64 off)
{
    if (m_buf.empty())
        m_buf.resize(size_t(std::min(m_block, std::max<qint64>(m_length, 1))));
    m_bufOff = off;
    m_bufLen = 0;
    const qint64 n = std::min<qint64>(qint64(m_buf.size()), m_length - off);
    if (n <= 0)
        return false;
    // A file cut down meanwhile still serves what it holds; nothing at all there is the error.
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::pread(m_fd, m_buf.data() + got, size_t(n - got), off_t(m_offset + off + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            m_error = QStringLiteral("read failed: ") + QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        if (r == 0)
            break;
        got += r;
    }
    if (got == 0) {
        m_error = QStringLiteral("the file has shrunk");
        return false;
    }
    m_bufLen = got;
    return true;
}

bool TMappedText::nextLineStart(qint64 pos, qint64 *next, qint64 *lineEnd)
{
    qint64 from = pos;
    while (from < m_length) {
        if (from < m_bufOff || from >= m_bufOff + m_bufLen) {
            if (!fill(from))
                return false;
        }
        const char *p = m_buf.data() + (from - m_bufOff);
        const qint64 avail = m_bufOff + m_bufLen - from;
        const char *hit = nullptr;
        if (!m_hasCR) {
            hit = static_cast<const char *>(memchr(p, '\n', size_t(avail)));
        } else {
            for (qint64 i = 0; i < avail; ++i)
                if (p[i] == '\n' || p[i] == '\r') {
                    hit = p + i;
                    break;
                }
        }
        if (hit) {
            const qint64 e = from + (hit - p);
            *lineEnd = e;
            *next = e + 1;
            if (*hit == '\r' && e + 1 < m_length) {
                if (e + 1 >= m_bufOff + m_bufLen && !fill(e + 1))
                    return false;
                if (m_buf[size_t(e + 1 - m_bufOff)] == '\n')
                    *next = e + 2;
            }
            return true;
        }
        from += avail; // a long line: go on with the next block
    }
    *lineEnd = m_length;
    *next = m_length;
    return true;
}

qint64 TMappedText::LineStart(qint64 i)
{
    if (m_fd < 0 || i < 0 || i >= m_lines)
        return -1;
    const qint64 s = i / kStride;
    qint64 line = s * kStride;
    qint64 start = m_index[size_t(s)];
    if (m_curLine >= line && m_curLine <= i) {
        line = m_curLine;
        start = m_curStart;
    }
    while (line < i) {
        qint64 next = 0, end = 0;
        if (!nextLineStart(start, &next, &end))
            return -1;
        start = next;
        ++line;
    }
    m_curLine = i;
    m_curStart = start;
    return start;
}

bool TMappedText::Line(qint64 i, QByteArray *out)
{
    if (out)
        out->clear();
    const qint64 start = LineStart(i);
    if (start < 0)
        return false;
    qint64 next = 0, end = 0;
    if (!nextLineStart(start, &next, &end))
        return false;
    if (out && end > start) {
        if (start >= m_bufOff && end <= m_bufOff + m_bufLen) {
            *out = QByteArray(m_buf.data() + (start - m_bufOff), end - start);
        } else {
            // Longer than the buffer: read it whole.
            QByteArray bytes(end - start, Qt::Uninitialized);
            if (!readAt(start, bytes.data(), bytes.size()))
                return false;
            *out = std::move(bytes);
        }
    }
    // The next call in order starts where this line ended.
    if (i + 1 < m_lines) {
        m_curLine = i + 1;
        m_curStart = next;
    }
    return true;
}
