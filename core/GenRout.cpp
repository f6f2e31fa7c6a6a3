/*
 * Converts between raw bytes, hex text and other number notations, and cleans, groups, compares
 * and matches strings. Small helpers in the unnamed namespace carry much of the work: ASCII
 * character tests, keepIf and keepOrUnderscore for filtering, decodePairs for bytes and endAtNul
 * for the final cut. The tolerant hex readers filter first and decode afterwards, while
 * HexToBuffer checks its input and can refuse it. HexToDecStr builds on MulAdd16 and DivMod32By16,
 * defined further down.
 */
#include "core/GenRout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>

#include <chrono>

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

namespace {

const char HexDigits[] = "0123456789ABCDEF";

inline bool isHexChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

inline bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

inline bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

inline bool isAlnum(QChar c)
{
    return isDigit(c) || isLetter(c);
}

// A text built character by character ends at its first character 0.
QString endAtNul(QString s)
{
    const qsizetype p = s.indexOf(QChar(0));
    if (p >= 0)
        s.truncate(p);
    return s;
}

// The characters of s for which keep() is true, in order.
template <class Pred>
QString keepIf(const QString &s, Pred keep)
{
    QString out;
    out.reserve(s.size());
    // The predicate gets the position in s, not in out, which lets KeepIntChars accept a "-" only
    // where the source text starts.
    for (qsizetype i = 0; i < s.size(); ++i)
        if (keep(s[i], i))
            out.append(s[i]);
    return out;
}

// Each character of s for which keep() is true, every other one replaced by "_".
template <class Pred>
QString keepOrUnderscore(const QString &s, Pred keep)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        out.append(keep(c) ? c : QLatin1Char('_'));
    return out;
}

// Decodes the digit pairs of an already cleaned hex text; a last odd digit is ignored.
QByteArray decodePairs(const QString &hex)
{
    QByteArray out;
    out.reserve(hex.size() / 2);
    // HexDigitValue gives -1 for a bad character and nothing is checked here, so callers must pass
    // hex digits only. The bound i + 1 drops an unpaired last digit: "41F" gives the single byte
    // 41.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        out.append(char((HexDigitValue(hex[i]) << 4) | HexDigitValue(hex[i + 1])));
    return out;
}

} // namespace

// ---- hex text of raw data ----------------------------------------------------------------

QString BufferToHex(const char *data, qint32 size)
{
    if (!data || size <= 0)
        return QString();
    QString out;
    out.resize(qsizetype(size) * 2);
    QChar *d = out.data();
    for (qint32 i = 0; i < size; ++i) {
        const quint8 b = quint8(data[i]);
        *d++ = QLatin1Char(HexDigits[b >> 4]);
        *d++ = QLatin1Char(HexDigits[b & 0x0F]);
    }
    return out;
}

QString BufferToHex(const QByteArray &data)
{
    return BufferToHex(data.constData(), qint32(qMin<qsizetype>(data.size(), INT32_MAX / 2)));
}

QString ByteToHex(quint8 b)
{
    const QChar d[2] = {QLatin1Char(HexDigits[b >> 4]), QLatin1Char(HexDigits[b & 0x0F])};
    return QString(d, 2);
}

QString HexToText(const QString &hex, QChar replaceChar)
{
    const QByteArray raw = decodePairs(KeepHexDigits(hex));
    QString out;
    out.reserve(raw.size());
    for (char ch : raw) {
        const quint8 b = quint8(ch);
        // Byte 0 is among the replaced ones, so "410042" gives "A.B" with the default replaceChar.
        // The cut by endAtNul takes effect only when replaceChar itself is character 0.
        out.append(b < 32 || b >= 127 ? replaceChar : QLatin1Char(char(b)));
    }
    return endAtNul(out);
}

QByteArray HexToStr(const QString &hex)
{
    QByteArray raw = decodePairs(KeepHexDigits(hex));
    // A byte 00 ends the result even in the middle of the data: "410042" gives only the byte 41.
    // Data that may contain zero bytes has to go through HexToBuffer, which keeps them.
    const qsizetype p = raw.indexOf('\0');
    if (p >= 0)
        raw.truncate(p);
    return raw;
}

bool HexToBuffer(const QString &hex, QByteArray &buffer, qint32 &len)
{
    buffer.clear();
    len = 0;
    if (hex.isEmpty())
        return false;
    const qsizetype n = hex.size() / 2;
    for (qsizetype i = 0; i < n * 2; ++i)
        if (!isHexChar(hex[i]))
            return false;
    buffer = decodePairs(hex);
    len = qint32(n);
    return true;
}

bool HexToBuffer(const QString &hex, char *buffer, qint32 bufSize, qint32 &len)
{
    len = 0;
    QByteArray tmp;
    qint32 n = 0;
    // Decoding goes into tmp first, so caller memory stays untouched on failure. The order of the
    // tests matters: the HexToBuffer call sets n before it is compared with bufSize.
    if (!buffer || !HexToBuffer(hex, tmp, n) || n > bufSize)
        return false;
    if (n > 0)
        memcpy(buffer, tmp.constData(), size_t(n));
    len = n;
    return true;
}

bool HexToNewBuffer(const QString &hex, QByteArray &p, qint32 &len)
{
    return HexToBuffer(hex, p, len);
}

// Each hex digit multiplies the multi-word number by 16 and adds itself; repeated division by 10
// then yields the decimal digits from the last to the first. For "0x1F" the number becomes 1, then
// 1 * 16 + 15 = 31; count is 2 * 1205 / 1000 + 1 = 3, and the remainders 1, 3, 0 give "031".
std::optional<QString> HexToDecStr(const QString &hex)
{
    const QString up = hex.toUpper();
    const qsizetype x = up.indexOf(QLatin1Char('X'));
    const QString digits = x >= 0 ? up.mid(x + 1) : up;
    const qsizetype n = digits.size();

    // The number as 16-bit words, least significant first.
    QList<quint16> words(n / 4 + 1, 0);
    for (QChar c : digits) {
        const int v = HexDigitValue(c);
        if (v < 0)
            return std::nullopt; // "Bad input"
        quint16 carry = quint16(v);
        // The carry passes from the low word to the high one. The n / 4 + 1 words hold at least 4
        // * n bits, so nothing is left in carry after the top word.
        for (quint16 &w : words) {
            quint16 hi = 0, lo = 0;
            MulAdd16(w, 16, carry, hi, lo);
            w = lo;
            carry = hi;
        }
    }

    // trunc(1.205 * n) + 1 digits, leading zeros included.
    const qsizetype count = (n * 1205) / 1000 + 1;
    QString out(count, QLatin1Char('0'));
    for (qsizetype k = count - 1; k >= 0; --k) {
        quint16 rem = 0;
        for (qsizetype i = words.size() - 1; i >= 0; --i) {
            quint16 q = 0, r = 0;
            DivMod32By16(rem, words[i], 10, q, r); // rem < 10: the quotient always fits
            words[i] = q;
            rem = r;
        }
        out[k] = QLatin1Char(char('0' + rem));
    }
    return out;
}

QString HexToUtf16Str(const QString &hex)
{
    QString out;
    for (qsizetype i = 0; i + 3 < hex.size(); i += 4) {
        int v[4];
        for (int j = 0; j < 4; ++j) {
            v[j] = HexDigitValue(hex[i + j]);
            if (v[j] < 0)
                return out;
        }
        // The second pair is the high byte: "4100" gives v = 4, 1, 0, 0 and the unit 0041. A
        // character outside the BMP arrives as two surrogate units in consecutive groups, which
        // are appended one after the other.
        const char16_t unit = char16_t(((v[2] << 4 | v[3]) << 8) | (v[0] << 4 | v[1]));
        if (unit == 0)
            break;
        out.append(QChar(unit));
    }
    return out;
}

QString OidHexToText(const QString &hex)
{
    const QByteArray raw = decodePairs(NormalizeHexStr(hex));
    QString out;
    bool first = true;
    qsizetype i = 0;
    while (i < raw.size()) {
        qint64 value = 0;
        bool complete = false;
        // Base-128 digits, high part first; a set top bit means that another byte follows.
        // "2A8648" gives 42, split into 1 and 2, and then 86 48 gives 6 * 128 + 72 = 840, so the
        // text is "1 2 840 ".
        while (i < raw.size()) {
            const quint8 b = quint8(raw[i++]);
            value = (value << 7) | (b & 0x7F);
            // Testing after each byte keeps value below 2^31 before the next shift, so the qint64
            // cannot overflow however many bytes follow.
            if (value > 0x7FFFFFFF)
                return QString();
            if (b < 0x80) {
                complete = true;
                break;
            }
        }
        if (!complete)
            return QString();
        if (first) {
            // The first value packs two numbers as 40 * x plus the second one. x is at most 2, and
            // with 2 the second number may exceed 39: 1079 gives 2 and 999.
            const qint64 x = value < 40 ? 0 : (value < 80 ? 1 : 2);
            out += QString::number(x) + QLatin1Char(' ') + QString::number(value - 40 * x) + QLatin1Char(' ');
            first = false;
        } else {
            out += QString::number(value) + QLatin1Char(' ');
        }
    }
    return out;
}

// ---- hex digit strings -------------------------------------------------------------------

bool HexTextDigits(const QString &s, qsizetype *Digits)
{
    qsizetype n = 0;
    bool clean = true;
    for (QChar c : s) {
        if (isHexChar(c))
            ++n;
        else if (!c.isSpace())
            clean = false;
    }
    if (Digits)
        *Digits = n;
    return clean;
}

bool IsHexStr(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!isHexChar(c))
            return false;
    return true;
}

bool IsHexListStr(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!isHexChar(c) && c != QLatin1Char(','))
            return false;
    return true;
}

QString KeepHexDigits(const QString &s)
{
    return keepIf(s, [](QChar c, qsizetype) { return isHexChar(c); });
}

QString CleanHexStr(const QString &s, bool padLeft)
{
    QString out = KeepHexDigits(s);
    if (padLeft && (out.size() % 2) != 0)
        out.prepend(QLatin1Char('0'));
    return out;
}

QString CleanHexStrPad(const QString &s, qint32 mode)
{
    QString out = KeepHexDigits(s);
    if ((out.size() % 2) != 0) {
        if (mode == 1)
            out.prepend(QLatin1Char('0'));
        else if (mode == 2)
            out.append(QLatin1Char('0'));
    }
    return out;
}

QString NormalizeHexStr(const QString &s)
{
    return CleanHexStr(s, true);
}

QString FormatHexStr(const QString &s, qint32 minLen, qint32 groupSize, QChar separator)
{
    QString t = s;
    if (t.size() < minLen)
        t.prepend(QString(minLen - t.size(), QLatin1Char('0')));
    const qsizetype len = t.size();
    if (groupSize <= 0 || groupSize >= len)
        return t;
    // Groups run from the right end; the leftmost group holds the remainder.
    const qsizetype r = len % groupSize;
    QString out;
    out.reserve(len + len / groupSize);
    qsizetype pos = 0;
    // "12345" in groups of 2 has r = 1: "1" goes out first, then "23" and "45", giving "1 23 45"
    // with a blank as separator. When r is 0, out is still empty on entering the loop, and the
    // test there prevents a leading separator.
    if (r > 0) {
        out += t.left(r);
        pos = r;
    }
    while (pos < len) {
        if (!out.isEmpty())
            out += separator;
        out += t.mid(pos, groupSize);
        pos += groupSize;
    }
    return out;
}

QString PadHexStr(const QString &s, qint32 minLen)
{
    if (s.isEmpty())
        return QString();
    return FormatHexStr(s, minLen, 0, QLatin1Char(' '));
}

QString GroupHexStr(const QString &s, qint32 groupSize, QChar separator)
{
    if (s.isEmpty())
        return QString();
    return FormatHexStr(s, 0, groupSize, separator);
}

QString GroupStrLeft(const QString &s, qint32 groupSize, QChar separator)
{
    if (s.isEmpty())
        return QString();
    if (groupSize < 1 || groupSize >= s.size())
        return s;
    QString out;
    out.reserve(s.size() + s.size() / groupSize);
    // Unlike in FormatHexStr, the short group ends up on the right: "abcde" by 2 with "-" gives
    // "ab-cd-e", and "abcd" gives "ab-cd-".
    for (qsizetype pos = 0; pos < s.size(); pos += groupSize) {
        const QString part = s.mid(pos, groupSize);
        out += part;
        if (part.size() == groupSize)
            out += separator;
    }
    return out;
}

// ---- binary digit strings ----------------------------------------------------------------

bool IsBinStr(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return false;
    return true;
}

QString KeepBinDigits(const QString &s)
{
    return keepIf(s, [](QChar c, qsizetype) { return c == QLatin1Char('0') || c == QLatin1Char('1'); });
}

QString IntToBinStr(qint32 value)
{
    if (value <= 0)
        return QStringLiteral("0");
    return QString::number(value, 2);
}

QString IntToBinStrLen(qint32 value, qint32 bits)
{
    if (bits <= 0)
        return QString();
    const quint32 v = quint32(value);
    QString out(bits, QLatin1Char('0'));
    // Shifting a quint32 by 32 or more is undefined, so the loop stops at bit 31 and wider results
    // keep their zeros in front: -1 gives "1111" for 4 bits, and eight zeros and 32 ones for 40
    // bits.
    for (qint32 i = 0; i < bits && i < 32; ++i)
        if ((v >> i) & 1u)
            out[bits - 1 - i] = QLatin1Char('1');
    return out;
}

qint32 BinStrToInt(const QString &s)
{
    quint32 sum = 0;
    qint32 place = 0;
    // place is the bit number, counted from the right end. "1x10" gives 2, since the x stops the
    // loop before the first 1 is reached. Digits from place 32 on add nothing, as the shift would
    // be undefined; place 31 sets the sign bit, so 32 ones give -1.
    for (qsizetype i = s.size() - 1; i >= 0; --i, ++place) {
        const QChar c = s[i];
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            break;
        if (c == QLatin1Char('1') && place < 32)
            sum |= 1u << place;
    }
    return qint32(sum);
}

QString MaskStrByBits(const QString &s, qint32 value, QChar fillChar)
{
    QString bits = IntToBinStr(value);
    // Without the zeros in front, bits[i] would run past the end. "ABCD" with value 5 has the mask
    // "0101" and becomes ".B.D" for the fillChar ".".
    if (bits.size() < s.size())
        bits.prepend(QString(s.size() - bits.size(), QLatin1Char('0')));
    QString out = s;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (bits[i] == QLatin1Char('0'))
            out[i] = fillChar;
    return out;
}

// ---- character filters -------------------------------------------------------------------

QString RemoveSpaces(const QString &s)
{
    QString out = s;
    out.remove(QLatin1Char(' '));
    return endAtNul(out);
}

QString ReplaceChars(const QString &s, QChar oldChar, QChar newChar)
{
    QString out = s;
    out.replace(oldChar, newChar);
    return endAtNul(out);
}

QString RemoveChars(const QString &s, const QString &chars)
{
    if (s.isEmpty() || chars.isEmpty())
        return QString();
    return endAtNul(keepIf(s, [&](QChar c, qsizetype) { return !chars.contains(c); }));
}

QString RemoveLineBreaks(const QString &s)
{
    return endAtNul(keepIf(s, [](QChar c, qsizetype) { return c != QLatin1Char('\r') && c != QLatin1Char('\n'); }));
}

QString RemoveControlChars(const QString &s)
{
    return keepIf(s, [](QChar c, qsizetype) { return c.unicode() >= 32; });
}

QString ToIdentStr(const QString &s)
{
    const QString out = keepOrUnderscore(s, [](QChar c) {
        return isAlnum(c) || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_');
    });
    return !s.isEmpty() && isDigit(s[0]) ? QLatin1Char('_') + out : out;
}

QString ToSafeFileName(const QString &s)
{
    // The extension: from the last "." that no path delimiter follows.
    qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    const qsizetype delim = qMax(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
    // A dot inside a directory name starts no extension: in "a.b/c" the dot lies before the
    // delimiter, so ext stays empty.
    if (dot < 0 || dot < delim)
        dot = s.size();
    const QString ext = s.mid(dot);
    QString name;
    name.reserve(dot);
    for (qsizetype i = 0; i < dot; ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('/'))
            name.append(QLatin1Char('\\'));
        else if (isAlnum(c) || c == QLatin1Char('-') || c == QLatin1Char('\\') || c == QLatin1Char('_'))
            name.append(c);
        else
            name.append(QLatin1Char('_'));
    }
    const QString full = name + ext;
    // One search is enough, because "/" has already become "\" and ext cannot hold a delimiter.
    // "dir/a b.txt" passes through "dir\a_b.txt" to "a_b.txt".
    const qsizetype last = full.lastIndexOf(QLatin1Char('\\'));
    return full.mid(last + 1);
}

QString ToSafePath(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // Position decides about ":", so a drive prefix survives: "C:/a:b" becomes "C:\a_b".
        if (c == QLatin1Char('/'))
            out.append(QLatin1Char('\\'));
        else if (c == QLatin1Char(':'))
            out.append(i < 2 ? c : QLatin1Char('_'));
        else if (isAlnum(c) || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                 c == QLatin1Char('\\') || c == QLatin1Char('_'))
            out.append(c);
        else
            out.append(QLatin1Char('_'));
    }
    return out;
}

QString ToSafeText(const QString &s)
{
    return keepOrUnderscore(s, [](QChar c) {
        return isAlnum(c) || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_');
    });
}

QString EncodeCharRefs(const QString &s)
{
    QString out;
    // toUcs4 joins surrogate pairs, so a character outside the BMP yields one reference, for
    // example "&#128512;", instead of two. "&" itself is written as "&#38;", so each "&" in the
    // result starts a reference.
    for (char32_t cp : s.toUcs4()) {
        if (cp < 128 && isAlnum(QChar(char16_t(cp))))
            out.append(QChar(char16_t(cp)));
        else if (cp < 32)
            continue;
        else
            out += QStringLiteral("&#") + QString::number(quint32(cp)) + QLatin1Char(';');
    }
    return out;
}

QString DecodeCharRefs(const QString &s)
{
    QString out;
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] != QLatin1Char('&')) {
            out.append(s[i++]);
            continue;
        }
        // "&", the "#" (skipped), an optional "x" for hex digits, the digits, ";".
        i += 2;
        bool hex = false;
        if (i < s.size() && s[i] == QLatin1Char('x')) {
            hex = true;
            ++i;
        }
        QString digits;
        bool closed = false;
        while (i < s.size()) {
            const QChar c = s[i++];
            if (c == QLatin1Char(';')) {
                closed = true;
                break;
            }
            if (hex ? !isHexChar(c) : !isDigit(c))
                return endAtNul(out);
            digits.append(c);
        }
        bool ok = false;
        const uint cp = digits.toUInt(&ok, hex ? 16 : 10);
        // Refuses a missing ";", an empty or overflowing number, codes above the Unicode range and
        // surrogate codes, which are no characters by themselves. What was decoded before stays in
        // out.
        if (!closed || !ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return endAtNul(out);
        const char32_t c32 = char32_t(cp);
        out += QString::fromUcs4(&c32, 1);
    }
    return endAtNul(out);
}

bool IsIntStr(const QString &s)
{
    bool digit = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (isDigit(s[i]))
            digit = true;
        else if (!(i == 0 && s[i] == QLatin1Char('-')))
            return false;
    }
    return digit;
}

QString KeepIntChars(const QString &s)
{
    return keepIf(s, [](QChar c, qsizetype i) { return isDigit(c) || (i == 0 && c == QLatin1Char('-')); });
}

// ---- comparison and matching -------------------------------------------------------------

bool MatchesWildcard(const QString &s, const QString &pattern)
{
    qsizetype si = 0, pi = 0;
    // Scan with one fallback point: starP is the place of the last "*", starS the position in s
    // from which the rest after it was last tried. Earlier "*" need no retry, as the last one can
    // absorb whatever they could. For "aab" and "*ab" the b fails against the second a, starS
    // moves to 1, and "ab" then matches.
    qsizetype starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < pattern.size() && pattern[pi] == QLatin1Char('*')) {
            starP = pi++;
            starS = si;
        } else if (pi < pattern.size() && (pattern[pi] == QLatin1Char('?') || pattern[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (starP >= 0) {
            // Let the last "*" take one more character and try again.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi] == QLatin1Char('*'))
        ++pi;
    return pi == pattern.size();
}

QString StripOverlap(const QString &a, const QString &b)
{
    // Runs from the longest candidate down, so the first hit is the longest overlap: "abcab" and
    // "abd" fail at 3, meet in "ab" at 2 and leave "d".
    for (qsizetype k = qMin(a.size(), b.size()); k > 0; --k)
        if (a.endsWith(QStringView(b).left(k)))
            return b.mid(k);
    return b;
}

std::optional<qint32> CompareVersionStr(const QString &a, const QString &b, qint32 count, QChar separator)
{
    if (a.isEmpty() || b.isEmpty() || count == 0 || !a.contains(separator) || !b.contains(separator))
        return 3;
    if (a == b)
        return 0;
    const QStringList pa = a.split(separator);
    const QStringList pb = b.split(separator);
    for (qint32 i = 0; i < count; ++i) {
        if (i >= pa.size() && i >= pb.size())
            break;
        // A part one version lacks counts as 0 ("1.2" equals "1.2.0").
        qint64 va = 0, vb = 0;
        bool ok = true;
        if (i < pa.size())
            va = pa[i].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        if (i < pb.size())
            vb = pb[i].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Parts compare as numbers, not as text: "1.10" against "1.9" gives 1, because 10 is
        // greater than 9.
        if (va > vb)
            return 1;
        if (vb > va)
            return 2;
    }
    return 0;
}

QString IpPrefix(const QString &ip, qint32 count)
{
    if (count < 1 || count > 3 || !ip.contains(QLatin1Char('.')))
        return ip;
    const QStringList parts = ip.split(QLatin1Char('.'));
    // Only the parts that a "." follows count.
    const qsizetype n = qMin<qsizetype>(count, parts.size() - 1);
    // "10.0" with count 3 has only one part followed by a ".", so the result is "10".
    return parts.mid(0, n).join(QLatin1Char('.'));
}

// ---- numbers -----------------------------------------------------------------------------

void MulAdd16(quint16 a, quint16 b, quint16 c, quint16 &hi, quint16 &lo)
{
    // The largest case, 65535 * 65535 + 65535 = 4294901760, still fits 32 bits. Without the casts
    // the operands would be promoted to signed int and the product could overflow.
    const quint32 r = quint32(a) * quint32(b) + quint32(c);
    hi = quint16(r >> 16);
    lo = quint16(r & 0xFFFF);
}

bool DivMod32By16(quint16 hi, quint16 lo, quint16 divisor, quint16 &quotient, quint16 &remainder)
{
    quotient = 0;
    remainder = 0;
    if (divisor == 0)
        return false;
    const quint32 n = (quint32(hi) << 16) | lo;
    // q exceeds 16 bits exactly when hi >= divisor, so feeding the last remainder back as hi, as
    // HexToDecStr does, cannot fail here. hi 1, lo 0 and divisor 10 give 65536 / 10 = 6553,
    // remainder 6.
    const quint32 q = n / divisor;
    if (q > 0xFFFF)
        return false;
    quotient = quint16(q);
    remainder = quint16(n % divisor);
    return true;
}

quint32 SwapBytes32(quint32 value)
{
    return qbswap(value);
}

quint16 SwapBytes16(quint16 value)
{
    return qbswap(value);
}

QString TickDigits(qint32 digits, quint64 tick)
{
    if (digits < 0 || digits > 8)
        digits = 8;
    if (digits == 0)
        return QString();
    // The digits are taken from position 7 - digits (from the start for 7 and 8), so the text
    // needs 7 characters, 8 for eight digits. A shorter text is squared until it is long
    // enough; a tick that no longer grows (0 and 1) would be squared for ever and is filled
    // with "0" in front instead.
    const qsizetype need = digits == 8 ? 8 : 7;
    quint64 v = tick;
    QString text = QString::number(v);
    // A v of at most 7 digits has a square below 10^14, so the product stays well inside 64 bits.
    // Tick 12 becomes 144, 20736 and 429981696; three digits then start at position 4 and give
    // "816".
    while (text.size() < need && v > 1) {
        v *= v;
        text = QString::number(v);
    }
    if (text.size() < need)
        text.prepend(QString(need - text.size(), QLatin1Char('0')));
    const qsizetype start = qMax(0, 7 - digits);
    return text.mid(start, digits);
}

QString TickDigits(qint32 digits)
{
    // steady_clock never runs backwards and does not follow changes of the system time. Its zero
    // point is unspecified, so the digits say nothing about the date.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return TickDigits(digits, quint64(ms.count()));
}

// ---- program -----------------------------------------------------------------------------

QString GetProgramDir()
{
    QString dir;
    // applicationDirPath needs an application object; before one exists, the path comes from the
    // Linux link to the running executable.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}
