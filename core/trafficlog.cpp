/*
 * Turns received or sent bytes into log text, as upper-case hex, as readable text or both.
 * QueueTrafficLog puts the raw bytes and the wanted forms in a log entry, so formatting is left to
 * whoever consumes the entry. AppendTrafficData then builds the data part as UTF-16,
 * TrafficLogAppendUtf8 builds it directly as UTF-8, and TrafficLogTextStart builds just the
 * beginning for a length-limited view. The three must agree on the layout: a space before each
 * form, hex ahead of text. TrafficLogHex stands apart and formats a size-limited block at once.
 */
#include "core/trafficlog.h"

#include "core/GenRout.h"

#include <QStringView>
#include <QUtf8StringView>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

const char HexUpper[] = "0123456789ABCDEF";

// Both digits of a byte as one pair of UTF-16 units.
const std::array<char16_t, 512> &hexTable16()
{
    // Built once on first use; initialization of a local static is thread-safe. Byte 0x4A has its
    // digits at indexes 148 and 149, '4' and 'A'.
    static const auto table = [] {
        std::array<char16_t, 512> t{};
        for (int b = 0; b < 256; ++b) {
            t[size_t(b) * 2] = char16_t(HexUpper[b >> 4]);
            t[size_t(b) * 2 + 1] = char16_t(HexUpper[b & 0x0F]);
        }
        return t;
    }();
    return table;
}

// Covers tab, CR and LF too, so data shown as text cannot break a log line. Bytes 0x80 to 0x9F
// don't count as control characters here.
bool isControl(quint8 b)
{
    return b < 0x20 || b == 0x7F;
}

void appendHex16(QString &out, const char *data, qsizetype n)
{
    const auto &table = hexTable16();
    const qsizetype from = out.size();
    out.resize(from + n * 2);
    // Taken after the resize, which may move the buffer; an earlier pointer could dangle.
    char16_t *d = reinterpret_cast<char16_t *>(out.data() + from);
    const auto *src = reinterpret_cast<const quint8 *>(data);
    for (qsizetype i = 0; i < n; ++i) {
        std::memcpy(d, &table[size_t(src[i]) * 2], 2 * sizeof(char16_t));
        d += 2;
    }
}

// The text form of data[0..n) when the whole chunk's validity is known.
void appendText16(QString &out, const char *data, qsizetype n, bool validUtf8)
{
    const qsizetype from = out.size();
    if (validUtf8) {
        // Decoding may yield fewer units than n, so the loop below runs to the real end of the
        // string and starts at the old one, leaving earlier text untouched.
        out.append(QString::fromUtf8(data, n));
        QChar *c = out.data() + from;
        QChar *const end = out.data() + out.size();
        for (; c != end; ++c)
            if (c->unicode() < 0x20 || c->unicode() == 0x7F)
                *c = QLatin1Char('.');
        return;
    }
    // Not valid UTF-8: each byte becomes the Latin-1 character of the same value, so exactly n
    // units are needed.
    out.resize(from + n);
    char16_t *d = reinterpret_cast<char16_t *>(out.data() + from);
    const auto *src = reinterpret_cast<const quint8 *>(data);
    for (qsizetype i = 0; i < n; ++i)
        d[i] = isControl(src[i]) ? char16_t('.') : char16_t(src[i]);
}

// Judges the block as a whole: a single malformed sequence makes all of it read as Latin-1.
bool validUtf8(const QByteArray &data)
{
    return QUtf8StringView(data.constData(), data.size()).isValidUtf8();
}

} // namespace

QString TrafficLogHex(const char *data, qint32 size, qint32 maxChars)
{
    if (!data || size <= 0)
        return QString();
    // Two digits a byte, rounded up: maxChars 5 lets 3 bytes through, and a block of 4 is cut to 3
    // plus the mark. The 64-bit sum keeps the largest maxChars from overflowing. With zero or less
    // nothing fits, so any non-empty block is cut.
    const qint64 fit = maxChars <= 0 ? 0 : (qint64(maxChars) + 1) / 2;
    if (size <= fit)
        return BufferToHex(data, size);
    return BufferToHex(data, qint32(fit)) + QLatin1String(TrafficLogCutMark);
}

void AppendTrafficHex(QString &out, const QByteArray &data)
{
    appendHex16(out, data.constData(), data.size());
}

void AppendTrafficText(QString &out, const QByteArray &data)
{
    appendText16(out, data.constData(), data.size(), validUtf8(data));
}

void QueueTrafficLog(const QString &head, const QByteArray &data, bool withHex, bool withText, TLogLevel level,
                     const QDateTime &time)
{
    TLogListEntry e{head, level, true, time};
    e.TrafficLine = true;
    if (withHex || withText) {
        // Assigning a QByteArray shares its bytes instead of copying them. With neither form
        // wanted, the entry carries no data.
        e.Data = data;
        e.DataHex = withHex;
        e.DataText = withText;
    }
    QueueLogEntry(std::move(e));
}

void AppendTrafficData(QString &out, const TLogListEntry &entry)
{
    if (entry.DataHex) {
        out += QLatin1Char(' ');
        AppendTrafficHex(out, entry.Data);
    }
    if (entry.DataText) {
        out += QLatin1Char(' ');
        AppendTrafficText(out, entry.Data);
    }
}

// Appends the data forms without the entry's head text, giving the bytes that AppendTrafficData's
// result would have in UTF-8 but with no UTF-16 step between.
void TrafficLogAppendUtf8(QByteArray &out, const TLogListEntry &entry)
{
    const QByteArray &data = entry.Data;
    const qsizetype n = data.size();
    const auto *src = reinterpret_cast<const quint8 *>(data.constData());
    if (entry.DataHex) {
        static const auto table = [] {
            std::array<char, 512> t{};
            for (int b = 0; b < 256; ++b) {
                t[size_t(b) * 2] = HexUpper[b >> 4];
                t[size_t(b) * 2 + 1] = HexUpper[b & 0x0F];
            }
            return t;
        }();
        const qsizetype from = out.size();
        out.resize(from + 1 + n * 2);
        char *d = out.data() + from;
        *d++ = ' ';
        for (qsizetype i = 0; i < n; ++i) {
            std::memcpy(d, &table[size_t(src[i]) * 2], 2);
            d += 2;
        }
    }
    if (entry.DataText) {
        if (validUtf8(data)) {
            // Valid UTF-8 stays as it is (but for a leading byte order mark, which the text form
            // drops); the control characters are single bytes in it.
            const qsizetype skip = n >= 3 && src[0] == 0xEF && src[1] == 0xBB && src[2] == 0xBF ? 3 : 0;
            const qsizetype from = out.size();
            out.resize(from + 1 + n - skip);
            char *d = out.data() + from;
            *d++ = ' ';
            for (qsizetype i = skip; i < n; ++i)
                *d++ = isControl(src[i]) ? '.' : char(src[i]);
        } else {
            // Latin-1: bytes from 0x80 take two bytes in UTF-8.
            const qsizetype from = out.size();
            // Room for the worst case, two bytes for each input byte; the unused tail is trimmed
            // after the loop. Byte 0xE9, for instance, becomes 0xC3 0xA9.
            out.resize(from + 1 + n * 2);
            char *d = out.data() + from;
            *d++ = ' ';
            for (qsizetype i = 0; i < n; ++i) {
                const quint8 b = src[i];
                if (b < 0x80) {
                    *d++ = isControl(b) ? '.' : char(b);
                } else {
                    *d++ = char(0xC0 | (b >> 6));
                    *d++ = char(0x80 | (b & 0x3F));
                }
            }
            out.resize(d - out.data());
        }
    }
}

// Builds up to one character more than maxChars, which is how it learns that something was cut,
// then truncates. Long blocks are therefore not formatted in full. With head "ab", maxChars 5 and
// hex of 01 02 03, two bytes give "ab 0102", which is cut to "ab 01".
QString TrafficLogTextStart(const TLogListEntry &entry, qsizetype maxChars, bool *cut)
{
    maxChars = std::max<qsizetype>(maxChars, 0);
    const QByteArray &data = entry.Data;
    const qsizetype n = data.size();
    QString s;
    if (entry.DataHex || entry.DataText) {
        // The start is built in one piece of memory: the head, then the data forms.
        const qsizetype whole = entry.Text.size() + (entry.DataHex ? 1 + 2 * n : 0) + (entry.DataText ? 1 + n : 0);
        // The extra unit is for hex, which adds whole bytes and can overshoot an odd need by one
        // digit.
        s.reserve(std::min(maxChars + 1, whole) + 1);
        s.append(QStringView(entry.Text).first(std::min(entry.Text.size(), maxChars + 1)));
    } else {
        s = entry.Text.size() > maxChars ? entry.Text.left(maxChars + 1) : entry.Text;
    }
    // Appends pieces only while the start is not yet longer than maxChars.
    if (entry.DataHex && s.size() <= maxChars) {
        s += QLatin1Char(' ');
        const qsizetype need = maxChars + 1 - s.size();
        if (need > 0)
            appendHex16(s, data.constData(), std::min(n, (need + 1) / 2));
        else if (n > 0)
            s += QLatin1Char('0'); // more follows
    }
    if (entry.DataText && s.size() <= maxChars) {
        s += QLatin1Char(' ');
        const qsizetype need = maxChars + 1 - s.size();
        const qsizetype shown = std::min(n, std::max<qsizetype>(need, 0));
        const auto *src = reinterpret_cast<const quint8 *>(data.constData());
        // Checking just the bytes to be shown spares the validity scan of the whole block in the
        // common ASCII case.
        const bool asciiStart = std::all_of(src, src + shown, [](quint8 b) { return b < 0x80; });
        if (need > 0 && asciiStart) {
            // ASCII reads the same as UTF-8 and as Latin-1: the bytes the start shows are taken
            // as they are, whatever follows them.
            const qsizetype from = s.size();
            s.resize(from + shown);
            char16_t *d = reinterpret_cast<char16_t *>(s.data() + from);
            for (qsizetype i = 0; i < shown; ++i)
                d[i] = isControl(src[i]) ? char16_t('.') : char16_t(src[i]);
        } else if (need > 0) {
            // Validity is taken from the whole block because the piece decoded below may end
            // inside a character, and testing that piece could wrongly select Latin-1. The 4 spare
            // bytes cover a dropped byte order mark and a split last character: need 10 takes 44
            // bytes, and the 38 left after losing 3 to each still hold 10 three-byte characters.
            const bool valid = validUtf8(data);
            // need characters come from at most 4 x need bytes (UTF-8) or need bytes (Latin-1).
            const qsizetype take = std::min(n, valid ? need * 4 + 4 : need);
            QString part;
            appendText16(part, data.constData(), take, valid);
            if (take < n && part.size() <= need)
                part += QLatin1Char('.'); // more follows
            s += QStringView(part).first(std::min(part.size(), need));
        } else if (n > 0) {
            s += QLatin1Char('.');
        }
    }
    *cut = s.size() > maxChars;
    if (*cut)
        s.truncate(maxChars);
    return s;
}
