// General routines of the suite: conversions between raw data and its hex text, zero-filling
// and grouping of digit strings, character filters, byte-order swaps and the program directory.
//
// Plain functions without state; every routine is safe to call from any thread and none
// throws. Routines that would fail on bad input return a failure instead: a bool result (the
// out arguments are then cleared) or an empty std::optional.
//
// Hex text: two digits per byte, high nibble first. Writers produce the upper-case digits
// "0123456789ABCDEF" without separators; readers accept either case. The cleaning readers
// (HexToText, HexToStr, NormalizeHexStr, ...) skip blanks and every other non-hex character.
//
// Text is QString, raw bytes are QByteArray (its size is the byte count). The routines that
// build a new text character by character (filters, hex decoders) end their result at the
// first character 0 of what they built.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QtGlobal>

#include <optional>

// ---- hex text of raw data ----------------------------------------------------------------

// Hex text of the bytes; empty for empty data.
QString BufferToHex(const QByteArray &data);
// Hex text of size bytes at data; empty when data is nullptr or size <= 0.
QString BufferToHex(const char *data, qint32 size);
// Two upper-case hex digits.
QString ByteToHex(quint8 b);

// Display text of hex data: cleaned and decoded; every byte 0-31 or 127-255 becomes
// replaceChar, the other bytes are the characters themselves. A last odd digit is ignored.
QString HexToText(const QString &hex, QChar replaceChar = QLatin1Char('.'));
// Raw bytes of hex text: cleaned and decoded; the result ends before the first byte 00.
QByteArray HexToStr(const QString &hex);

// Decodes the digit pairs of hex from the start, without cleaning: hex must consist of hex
// digits only; a last odd digit is ignored. On success buffer holds the bytes, len their
// count (hex.size() / 2) and the result is true. An empty hex, or a character that is not
// a hex digit, gives false with an empty buffer and len 0.
bool HexToBuffer(const QString &hex, QByteArray &buffer, qint32 &len);
// The same into caller memory of bufSize bytes; false as well when bufSize is below
// hex.size() / 2 (nothing is written then).
bool HexToBuffer(const QString &hex, char *buffer, qint32 bufSize, qint32 &len);
// Like HexToBuffer, the buffer being made here for the caller.
bool HexToNewBuffer(const QString &hex, QByteArray &p, qint32 &len);

// Decimal text of a hex number of any length ("0x" prefix allowed); exactly
// trunc(1.205 * n) + 1 digits for n hex digits, leading zeros included ("1" gives "01",
// no digits give "0"). Empty optional ("Bad input") for a character that is not a hex digit.
std::optional<QString> HexToDecStr(const QString &hex);
// Each complete group of four hex digits is one UTF-16 code unit, low byte first ("4100" is
// "A"); the result ends before the first code unit 0. Not cleaned: a group that is not hex
// ends the result there.
QString HexToUtf16Str(const QString &hex);
// The numbers of a BER-encoded object identifier, each followed by a blank ("2B0601" gives
// "1 3 6 1 "); empty when a multi-byte value is cut off or does not fit 31 bits.
QString OidHexToText(const QString &hex);

// ---- hex digit strings -------------------------------------------------------------------

// Value 0-15 of one hex digit (0-9, A-F, a-f); -1 for any other character.
int HexDigitValue(QChar c);
// True when s is not empty and consists only of 0-9, A-F, a-f.
bool IsHexStr(const QString &s);
// A hex text as a user types it: hex digits, optionally parted by blanks (spaces, tabs, line
// ends). *Digits gets the number of hex digits; false when the text holds any other character.
bool HexTextDigits(const QString &s, qsizetype *Digits);
// True when s is not empty and consists only of ",", 0-9, A-F, a-f.
bool IsHexListStr(const QString &s);
// Only the characters 0-9, A-F, a-f of s, in order.
QString KeepHexDigits(const QString &s);
// KeepHexDigits, then a "0" in front when padLeft is set and the count is odd.
QString CleanHexStr(const QString &s, bool padLeft);
// KeepHexDigits; for an odd count mode 1 puts "0" in front, mode 2 appends "0", others nothing.
QString CleanHexStrPad(const QString &s, qint32 mode);
// Only the hex digits of s; a "0" in front when their count is odd.
QString NormalizeHexStr(const QString &s);

// The common worker of zero-filling and grouping: "0" in front up to minLen characters, then
// separator between groups of groupSize characters counted from the right end (groupSize <= 0:
// no grouping; a groupSize not below the length leaves the text ungrouped).
QString FormatHexStr(const QString &s, qint32 minLen, qint32 groupSize, QChar separator);
// s with "0" in front up to minLen characters (never shortened); empty for empty s.
// Also used on decimal digit strings.
QString PadHexStr(const QString &s, qint32 minLen);
// s grouped from the right ("1234567", 3, '.' gives "1.234.567"); empty for empty s.
QString GroupHexStr(const QString &s, qint32 groupSize, QChar separator);
// When groupSize is below the length: separator after each full group of groupSize characters
// counted from the left (a length that is a multiple of groupSize also ends with separator);
// otherwise s unchanged; empty for empty s. A groupSize below 1 leaves s unchanged.
QString GroupStrLeft(const QString &s, qint32 groupSize, QChar separator);

// ---- binary digit strings ----------------------------------------------------------------

// True when s is not empty and consists only of "0" and "1".
bool IsBinStr(const QString &s);
// Only the characters "0" and "1".
QString KeepBinDigits(const QString &s);
// Base-2 digits of value without leading zeros; "0" for value <= 0.
QString IntToBinStr(qint32 value);
// The lowest bits bits of value, most significant first; empty for bits <= 0.
QString IntToBinStrLen(qint32 value, qint32 bits);
// Sum of each digit times the power of two of its place counted from the right end; a
// character that is not a digit ends the conversion, and the sum of the digits to its right
// is returned.
qint32 BinStrToInt(const QString &s);
// The base-2 digits of value, filled with "0" in front to the length of s, laid over s: where
// the digit is "0" the character of s becomes fillChar.
QString MaskStrByBits(const QString &s, qint32 value, QChar fillChar);

// ---- character filters -------------------------------------------------------------------

// s without blanks (code 32 only; tabs stay).
QString RemoveSpaces(const QString &s);
// Every oldChar replaced by newChar.
QString ReplaceChars(const QString &s, QChar oldChar, QChar newChar);
// s without any character that occurs in chars; empty when s or chars is empty.
QString RemoveChars(const QString &s, const QString &chars);
// s without carriage returns and line feeds.
QString RemoveLineBreaks(const QString &s);
// s without the characters with codes below 32.
QString RemoveControlChars(const QString &s);
// "_" in front when s starts with a digit; "-", ".", digits, letters and "_" kept, every other
// character replaced by "_".
QString ToIdentStr(const QString &s);
// Extension unchanged; in the rest "-", digits, letters, "\" and "_" stay, "/" becomes "\",
// everything else "_"; the result is the part after the last "/" or "\".
QString ToSafeFileName(const QString &s);
// "/" becomes "\"; ":" stays in the first two positions and becomes "_" later; blank, "-",
// ".", digits, letters, "\" and "_" stay; everything else "_".
QString ToSafePath(const QString &s);
// Blank, "-", digits, letters and "_" kept; everything else "_".
QString ToSafeText(const QString &s);
// Letters and digits kept; characters below the blank dropped; every other character written
// as "&#" + its decimal code + ";".
QString EncodeCharRefs(const QString &s);
// Reverse of EncodeCharRefs ("&#65;" and "&#x41;"); a malformed reference ends the result
// before it.
QString DecodeCharRefs(const QString &s);
// True when s is not empty and consists of digits, with "-" allowed only as first character.
bool IsIntStr(const QString &s);
// Only the digits and a "-" in the first position.
QString KeepIntChars(const QString &s);

// ---- comparison and matching -------------------------------------------------------------

// True when all of s matches pattern: "*" a run of characters (also empty), "?" one character,
// anything else itself (case-sensitive); an empty pattern matches only an empty s.
bool MatchesWildcard(const QString &s, const QString &pattern);
// b without its longest beginning that equals an end of a (case-sensitive).
QString StripOverlap(const QString &a, const QString &b);
// 3 when a or b is empty, count is 0, or separator occurs in neither or only one of them;
// 0 when a equals b; otherwise compares up to count separator-terminated numeric parts from
// the left: 1 where a's number is greater, 2 where b's is, 0 when they are equal. Empty
// optional when a compared part is not a number.
std::optional<qint32> CompareVersionStr(const QString &a, const QString &b, qint32 count, QChar separator);
// For count 1 to 3 and an ip with ".": the first count parts that are followed by a ".",
// joined with "." ("192.168.1.10", 3 gives "192.168.1"); otherwise ip unchanged.
QString IpPrefix(const QString &ip, qint32 count);

// ---- numbers -----------------------------------------------------------------------------

// a * b + c as a 32-bit value split into its high and low word.
void MulAdd16(quint16 a, quint16 b, quint16 c, quint16 &hi, quint16 &lo);
// Divides hi * 65536 + lo by divisor; false when divisor is 0 or the quotient needs more than
// 16 bits (quotient and remainder are then 0).
bool DivMod32By16(quint16 hi, quint16 lo, quint16 divisor, quint16 &quotient, quint16 &remainder);
// The four bytes in reverse order (network <-> host order).
quint32 SwapBytes32(quint32 value);
// The two bytes swapped.
quint16 SwapBytes16(quint16 value);
// digits decimal digits (values outside 0..8 mean 8) taken from the millisecond tick count.
QString TickDigits(qint32 digits);
// The same from a given tick count: digits characters of its decimal text from position
// 7 - digits (from the start for 7 and 8). A text shorter than that window needs (7
// characters, 8 for eight digits) is squared until it is long enough; a tick that stops
// growing, such as 0 or 1, is filled with "0" in front instead, so the result always has
// digits characters.
QString TickDigits(qint32 digits, quint64 tick);

// ---- program -----------------------------------------------------------------------------

// Directory of the running executable with a trailing "/".
QString GetProgramDir();
