#include "platform/TMappedText.h"
#include "platform/errnotext.h"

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

// The state of the count: the line breaks so far, the index of every stride-th line start,
// and whether the byte before the next one is an LF or a CR. The loops work on a copy held in
// registers and store it back at their end.
struct Counter {
    qint64 terms = 0;
    qint64 nextMark = 0;
    qint64 stride = 0;
    std::vector<qint64> *index = nullptr;
    quint64 lf = 0;     // the byte before is an LF (bit 0)
    quint64 cr = 0;     // the byte before is a CR (bit 0)
    bool anyCR = false; // a CR was met

    // One byte at range offset at.
    inline void byte(char c, qint64 at)
    {
        const quint64 lfs = c == '\n' ? 1 : 0;
        const quint64 crs = c == '\r' ? 1 : 0;
        const quint64 m = lf | (cr & ~lfs);
        lf = lfs;
        cr = crs;
        anyCR = anyCR || crs != 0;
        take(m, at);
    }
    // Takes the line starts m of the bytes from base on (bit i: byte base + i).
    __attribute__((always_inline)) inline void take(quint64 m, qint64 base)
    {
        const int cnt = __builtin_popcountll(m);
        if (terms + cnt < nextMark) {
            terms += cnt;
            return;
        }
        while (m) {
            if (++terms == nextMark) {
                index->push_back(base + __builtin_ctzll(m));
                nextMark += stride;
            }
            m &= m - 1;
        }
    }
};

// The 64-byte loops. A break ends at an LF, or at a CR not followed by an LF: each block is
// compared with itself and with itself one byte on, so the pair is seen in one pass. The break
// that ended the read before is taken first (its line starts at p[0]); the loops stop one
// byte before the end of the read, which the caller counts byte by byte. They answer how many
// bytes they took.
#if defined(__x86_64__)
__attribute__((target("avx2,popcnt"))) qint64 countAvx2(const char *p, qint64 n, qint64 pos, Counter &st)
{
    const __m256i lfv = _mm256_set1_epi8('\n');
    const __m256i crv = _mm256_set1_epi8('\r');
    __m256i seen = _mm256_setzero_si256();
    Counter k = st;
    if (n < 65)
        return 0;
    k.take(k.lf | (k.cr & (p[0] != '\n' ? 1 : 0)), pos);
    k.lf = k.cr = 0;
    qint64 i = 0;
    for (; i + 65 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
        const __m256i an = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 1));
        const __m256i bn = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 33));
        const __m256i acr = _mm256_cmpeq_epi8(a, crv);
        const __m256i bcr = _mm256_cmpeq_epi8(b, crv);
        seen = _mm256_or_si256(seen, _mm256_or_si256(acr, bcr));
        const __m256i ae =
            _mm256_or_si256(_mm256_cmpeq_epi8(a, lfv), _mm256_andnot_si256(_mm256_cmpeq_epi8(an, lfv), acr));
        const __m256i be =
            _mm256_or_si256(_mm256_cmpeq_epi8(b, lfv), _mm256_andnot_si256(_mm256_cmpeq_epi8(bn, lfv), bcr));
        const quint64 ends = quint64(quint32(_mm256_movemask_epi8(ae))) | quint64(quint32(_mm256_movemask_epi8(be)))
                                                                              << 32;
        k.take(ends, pos + i + 1);
    }
    k.anyCR = k.anyCR || !_mm256_testz_si256(seen, seen);
    st = k;
    return i;
}
#endif

#if defined(__SSE2__)
qint64 countSse2(const char *p, qint64 n, qint64 pos, Counter &st)
{
    const __m128i lfv = _mm_set1_epi8('\n');
    const __m128i crv = _mm_set1_epi8('\r');
    __m128i seen = _mm_setzero_si128();
    Counter k = st;
    if (n < 65)
        return 0;
    k.take(k.lf | (k.cr & (p[0] != '\n' ? 1 : 0)), pos);
    k.lf = k.cr = 0;
    qint64 i = 0;
    for (; i + 65 <= n; i += 64) {
        quint64 ends = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * q));
            const __m128i vn = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * q + 1));
            const __m128i cr = _mm_cmpeq_epi8(v, crv);
            seen = _mm_or_si128(seen, cr);
            const __m128i e = _mm_or_si128(_mm_cmpeq_epi8(v, lfv), _mm_andnot_si128(_mm_cmpeq_epi8(vn, lfv), cr));
            ends |= quint64(quint32(_mm_movemask_epi8(e))) << (16 * q);
        }
        k.take(ends, pos + i + 1);
    }
    k.anyCR = k.anyCR || _mm_movemask_epi8(seen) != 0;
    st = k;
    return i;
}
#endif

// Counts the line breaks of p[0..n) (range offset pos) and marks line starts. A break that
// ends the read is counted with the next read's first byte, or by the caller at the end of
// the range.
void countBreaks(const char *p, qint64 n, qint64 pos, Counter &st)
{
    qint64 i = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    if (avx2)
        i = countAvx2(p, n, pos, st);
    else
#endif
    {
#if defined(__SSE2__)
        i = countSse2(p, n, pos, st);
#endif
    }
    // The rest, byte by byte.
    for (; i < n; ++i)
        st.byte(p[i], pos + i);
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
        m_error = ErrnoText(errno);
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
            m_error = QStringLiteral("read failed: ") + ErrnoText(errno);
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
    static_assert(kStride == 1024, "one index entry per 1024 lines");
    m_index.assign(1, 0);
    m_lines = 0;
    m_hasCR = false;
    Counter st;
    st.nextMark = kStride;
    st.stride = kStride;
    st.index = &m_index;
    posix_fadvise(m_fd, off_t(m_offset), off_t(m_length), POSIX_FADV_SEQUENTIAL);
    // The reads go into a buffer that starts at a page: the kernel copies into it at full
    // speed (into one that starts inside a cache line, as a fresh large allocation does, the
    // count of a cached file took nearly twice as long).
    const qint64 size = std::min(m_block, std::max<qint64>(m_length, 1));
    constexpr qint64 kPage = 4096;
    std::vector<char> storage(size_t(size + kPage));
    char *const block = storage.data() + (kPage - qint64(reinterpret_cast<quintptr>(storage.data()) % kPage)) % kPage;
    char last = 0;
    qint64 pos = 0;
    while (pos < m_length) {
        const qint64 n = std::min<qint64>(size, m_length - pos);
        if (!readAt(pos, block, n))
            return false;
        last = block[n - 1];
        countBreaks(block, n, pos, st);
        pos += n;
    }
    // A break that ends the range: the line before it is the last one.
    st.take(st.lf | st.cr, m_length);
    m_hasCR = st.anyCR;
    m_lines = st.terms;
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
            m_error = QStringLiteral("read failed: ") + ErrnoText(errno);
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
