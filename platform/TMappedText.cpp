#include "platform/TMappedText.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr qint64 kServeWindow = 4 * 1024 * 1024;

qint64 pageSize()
{
    static const qint64 ps = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    return ps;
}

// A read-only mapping of [fileOff, fileOff + len) of fd; data points at fileOff.
struct Window {
    void *map = MAP_FAILED;
    size_t mapLen = 0;
    const char *data = nullptr;
    bool open(int fd, qint64 fileOff, qint64 len, bool populate)
    {
        const qint64 aligned = fileOff & ~(pageSize() - 1);
        const qint64 delta = fileOff - aligned;
        mapLen = size_t(len + delta);
        map = mmap(nullptr, mapLen, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, aligned);
        if (map == MAP_FAILED)
            return false;
        data = static_cast<const char *>(map) + delta;
        return true;
    }
    ~Window()
    {
        if (map != MAP_FAILED)
            munmap(map, mapLen);
    }
};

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
        const quint64 m = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf))))
            | quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)))) << 32;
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
    dropView();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_lines = 0;
    m_length = 0;
    m_offset = 0;
    m_index.clear();
    m_curLine = -1;
}

bool TMappedText::Open(const QString &fileName, qint64 offset, qint64 length, qint64 windowBytes)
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
    // Windows are whole pages, at least 1 MiB.
    m_window = std::max<qint64>(windowBytes, 1024 * 1024) & ~(pageSize() - 1);
    if (!countLines()) {
        const QString err = m_error;
        Close();
        m_error = err;
        return false;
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
    qint64 pos = 0;
    auto mark = [&](qint64 start) {
        if (++terms == nextMark) {
            m_index.push_back(start);
            nextMark += kStride;
        }
    };
    while (pos < m_length) {
        const qint64 n = std::min(m_window, m_length - pos);
        const qint64 peek = pos + n < m_length ? 1 : 0;
        // Never map beyond the end of a file that shrank meanwhile.
        struct stat st;
        if (fstat(m_fd, &st) != 0 || st.st_size < m_offset + pos + n + peek) {
            m_error = QStringLiteral("the file has shrunk");
            return false;
        }
        Window w;
        if (!w.open(m_fd, m_offset + pos, n + peek, false)) {
            m_error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        madvise(w.map, w.mapLen, MADV_SEQUENTIAL);
        const char *p = w.data;
        qint64 consumed = n;
        // Fast pass: LF breaks only; a window holding a CR is counted again byte by byte.
        const qint64 termsBefore = terms, nextMarkBefore = nextMark;
        const size_t marksBefore = m_index.size();
        bool hasCR = countLF(p, n, pos, terms, nextMark, m_index);
        if (hasCR) {
            m_hasCR = true;
            terms = termsBefore;
            nextMark = nextMarkBefore;
            m_index.resize(marksBefore);
            for (qint64 i = 0; i < n; ++i) {
                const char c = p[i];
                if (c == '\n') {
                    mark(pos + i + 1);
                } else if (c == '\r') {
                    if (i + 1 < n + peek && p[i + 1] == '\n') {
                        mark(pos + i + 2);
                        ++i;
                        if (i >= n)
                            consumed = n + 1; // the LF was the peeked byte
                    } else {
                        mark(pos + i + 1);
                    }
                }
            }
        }
        pos += consumed;
    }
    m_lines = terms;
    if (m_length > 0) {
        // A last line without a line break is a line too.
        Window w;
        if (!w.open(m_fd, m_offset + m_length - 1, 1, false)) {
            m_error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        if (w.data[0] != '\n' && w.data[0] != '\r')
            ++m_lines;
    }
    return true;
}

void TMappedText::dropView()
{
    if (m_viewMap)
        munmap(const_cast<char *>(m_viewMap), m_viewMapLen);
    m_viewMap = nullptr;
    m_viewData = nullptr;
    m_viewMapLen = 0;
    m_viewOff = 0;
    m_viewLen = 0;
}

bool TMappedText::ensureView(qint64 off, qint64 len)
{
    if (m_viewData && off >= m_viewOff && off + len <= m_viewOff + m_viewLen)
        return true;
    dropView();
    if (off < 0 || len < 0 || off + len > m_length)
        return false;
    qint64 mapLen = std::min(std::max(len, kServeWindow), m_length - off);
    if (mapLen <= 0)
        return false;
    // A file that shrank since it was counted must not be touched beyond its end.
    struct stat st;
    if (fstat(m_fd, &st) != 0 || st.st_size < m_offset + off + mapLen) {
        m_error = QStringLiteral("the file has shrunk");
        return false;
    }
    const qint64 fileOff = m_offset + off;
    const qint64 aligned = fileOff & ~(pageSize() - 1);
    const qint64 delta = fileOff - aligned;
    void *map = mmap(nullptr, size_t(mapLen + delta), PROT_READ, MAP_PRIVATE, m_fd, aligned);
    if (map == MAP_FAILED) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    m_viewMap = static_cast<const char *>(map);
    m_viewMapLen = size_t(mapLen + delta);
    m_viewData = m_viewMap + delta;
    m_viewOff = off;
    m_viewLen = mapLen;
    return true;
}

bool TMappedText::nextLineStart(qint64 pos, qint64 *next, qint64 *lineEnd)
{
    qint64 from = pos;
    qint64 want = kServeWindow;
    while (from < m_length) {
        if (!ensureView(from, std::min(want, m_length - from)))
            return false;
        const char *p = m_viewData + (from - m_viewOff);
        const qint64 avail = m_viewOff + m_viewLen - from;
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
                if (!ensureView(e, 2))
                    return false;
                if (m_viewData[e + 1 - m_viewOff] == '\n')
                    *next = e + 2;
            }
            return true;
        }
        from += avail;
        want *= 2; // a long line: map larger windows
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
        if (!ensureView(start, end - start))
            return false;
        *out = QByteArray(m_viewData + (start - m_viewOff), end - start);
    }
    // The next call in order starts where this line ended.
    if (i + 1 < m_lines) {
        m_curLine = i + 1;
        m_curStart = next;
    }
    return true;
}
