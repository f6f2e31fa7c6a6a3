// Conversion routines: hex text, digit strings, filters, matching and numbers.
#include "core/GenRout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <functional>

namespace {

// One row: a routine applied to an input, and the text it must give.
struct TextCase {
    // Printed when the row fails, since the rows share one check and its line number alone would
    // not tell them apart.
    const char *name;
    // Holds the call unevaluated, so the routine runs inside checkRows and not while the table is
    // built.
    std::function<QString()> call;
    QString expected;
};

// Uses EXPECT and not ASSERT, so a wrong row is reported and the rows after it still run.
void checkRows(const std::vector<TextCase> &rows)
{
    for (const TextCase &r : rows)
        EXPECT_EQ(r.call(), r.expected) << r.name;
}

// Maps each byte to the character of the same code and stops at a zero byte. Text with an inner
// zero is therefore joined with QChar(0), and text beyond Latin-1 is built with fromUtf8.
QString S(const char *s)
{
    return QString::fromLatin1(s);
}

} // namespace

// A null pointer, a zero length and a negative length all give empty text. QString() compares
// equal to any empty string, so these checks do not tell null from empty.
TEST(GenRoutHex, BufferToHexWritesUpperCasePairs)
{
    // Has no terminating zero and starts with a zero byte, so the length must be passed: 4 bytes
    // give 8 digits.
    const char bytes[] = {'\x00', '\x0F', '\xA0', '\xFF'};
    EXPECT_EQ(BufferToHex(bytes, 4), S("000FA0FF"));
    EXPECT_EQ(BufferToHex(QByteArray(bytes, 4)), S("000FA0FF"));
    EXPECT_EQ(BufferToHex(nullptr, 4), QString());
    EXPECT_EQ(BufferToHex(bytes, 0), QString());
    EXPECT_EQ(BufferToHex(bytes, -1), QString());
    EXPECT_EQ(BufferToHex(QByteArray()), QString());
    EXPECT_EQ(ByteToHex(0xab), S("AB"));
    EXPECT_EQ(ByteToHex(0x05), S("05"));

    // Every byte value round-trips through hex text.
    QByteArray all;
    // Starts at 1 because HexToStr ends its result at a zero byte, so a leading 00 would decode to
    // nothing. The 255 remaining bytes give 510 digits.
    for (int i = 1; i < 256; ++i)
        all.append(char(i));
    const QString hex = BufferToHex(all);
    EXPECT_EQ(hex.size(), 510);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(HexToStr(hex), all);
    EXPECT_EQ(HexToStr(hex.toLower()), all);
}

// HexToText and HexToStr both skip characters that are not hex digits and drop a last odd digit,
// but they differ at a zero byte: HexToText puts the filler there and goes on (410042 gives A.B),
// HexToStr stops. HexToText also uses the filler for 7F, 80 and FF, while 20 stays a blank.
TEST(GenRoutHex, DecodersCleanInputAndEndAtZero)
{
    checkRows({
        {"text with blanks", [] { return HexToText(S("48 65 6C 6C 6F 0D 0A"), '.'); }, S("Hello..")},
        {"text odd digit", [] { return HexToText(S("414"), '.'); }, S("A")},
        {"text lower case", [] { return HexToText(S("6162"), '.'); }, S("ab")},
        {"text 7F and 80", [] { return HexToText(S("7F80FF20"), '#'); }, S("### ")},
        {"text zero byte replaced", [] { return HexToText(S("410042"), '.'); }, S("A.B")},
        {"text empty", [] { return HexToText(QString(), '.'); }, QString()},
        {"text no digits", [] { return HexToText(S("xyz!"), '.'); }, QString()},
    });
    // Separators are skipped: the digits 41 42 43 04 and a last odd 4 give ABC and byte 04.
    EXPECT_EQ(HexToText(S("41-42:43,0x44"), '.'), S("ABC."));

    EXPECT_EQ(HexToStr(S("41 00 42 43")), QByteArray("A"));
    EXPECT_EQ(HexToStr(S("ff80")), QByteArray("\xFF\x80"));
    EXPECT_EQ(HexToStr(S("123")), QByteArray("\x12"));
    EXPECT_EQ(HexToStr(QString()), QByteArray());
    EXPECT_EQ(HexToStr(S("00")), QByteArray());
}

// Unlike the decoders above, HexToBuffer rejects a blank, a 0x prefix or any other foreign
// character. Empty text fails, yet a single digit succeeds with no bytes, because an odd last
// digit is dropped and not counted as an error.
TEST(GenRoutHex, HexToBufferDecodesWithoutCleaning)
{
    struct Row {
        const char *hex;
        bool ok;
        // Values holding a zero byte need the explicit length, as the plain constructor would stop
        // at it.
        QByteArray bytes;
    };
    const Row rows[] = {
        {"", false, {}},
        {"00FF7f", true, QByteArray("\x00\xFF\x7F", 3)},
        {"ABC", true, QByteArray("\xAB")}, // last odd digit ignored
        {"A", true, QByteArray()},         // no full pair
        {"41 42", false, {}},              // blank is not a hex digit
        {"0x41", false, {}},
        {"4G", false, {}},
    };
    for (const Row &r : rows) {
        // The old content and the length -7 are there to be overwritten: a failed call must leave
        // an empty buffer and length 0, not what the caller had before.
        QByteArray buf("stale");
        qint32 len = -7;
        EXPECT_EQ(HexToBuffer(S(r.hex), buf, len), r.ok) << r.hex;
        EXPECT_EQ(buf, r.bytes) << r.hex;
        EXPECT_EQ(len, r.bytes.size()) << r.hex;

        QByteArray nb;
        qint32 nlen = -1;
        EXPECT_EQ(HexToNewBuffer(S(r.hex), nb, nlen), r.ok) << r.hex;
        EXPECT_EQ(nb, r.bytes) << r.hex;
    }

    // Caller memory: written only when it is large enough.
    char mem[4] = {'x', 'x', 'x', 'x'};
    qint32 len = -1;
    EXPECT_TRUE(HexToBuffer(S("0102"), mem, 4, len));
    EXPECT_EQ(len, 2);
    EXPECT_EQ(mem[0], 1);
    EXPECT_EQ(mem[1], 2);
    EXPECT_EQ(mem[2], 'x');
    // Five bytes do not fit in four. The size is checked before writing: mem[2] is still 'x' and
    // not 3, so no partial result is left, and len goes back to 0.
    EXPECT_FALSE(HexToBuffer(S("0102030405"), mem, 4, len));
    EXPECT_EQ(len, 0);
    EXPECT_EQ(mem[2], 'x');
    EXPECT_FALSE(HexToBuffer(S("01"), nullptr, 4, len));
}

// Besides the ASCII neighbours, 0xFF10 and 0xFF21 are the fullwidth forms of 0 and A. They look
// like digits, and Unicode gives the first a digit value, but they must give -1 as well.
TEST(GenRoutHex, HexDigitValueOfEachCharacter)
{
    // The ends of each digit range and the characters just beside them.
    const struct {
        char16_t c;
        int value;
    } cases[] = {{u'0', 0},  {u'9', 9},  {u'A', 10}, {u'F', 15}, {u'a', 10}, {u'f', 15}, {u'/', -1},   {u':', -1},
                 {u'@', -1}, {u'G', -1}, {u'`', -1}, {u'g', -1}, {u' ', -1}, {0, -1},    {0xFF10, -1}, {0xFF21, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(HexDigitValue(QChar(c.c)), c.value) << int(c.c);
}

// The checkers accept or refuse text as it stands, while the cleaners drop what is not a digit and
// keep the letter case. Padding evens out an odd count, and its side decides the bytes: ABC
// becomes 0ABC (0A BC) in mode 1 but ABC0 (AB C0) in mode 2. Text of even length is left alone.
TEST(GenRoutHex, DigitStringChecksAndCleaners)
{
    EXPECT_FALSE(IsHexStr(QString()));
    EXPECT_FALSE(IsHexStr(S("0x10")));
    EXPECT_FALSE(IsHexStr(S("12 34")));
    EXPECT_TRUE(IsHexStr(S("deadBEEF")));
    EXPECT_TRUE(IsHexListStr(S("01,ff,A")));
    EXPECT_FALSE(IsHexListStr(S("01;ff")));
    EXPECT_FALSE(IsHexListStr(QString()));

    checkRows({
        {"normalize 0x1", [] { return NormalizeHexStr(S("0x1")); }, S("01")},
        {"normalize ABC", [] { return NormalizeHexStr(S("ABC")); }, S("0ABC")},
        {"normalize separators", [] { return NormalizeHexStr(S("de:ad be-ef")); }, S("deadbeef")},
        {"normalize empty", [] { return NormalizeHexStr(QString()); }, QString()},
        {"keep", [] { return KeepHexDigits(S("g1h2 Z3")); }, S("123")},
        {"clean no pad", [] { return CleanHexStr(S("A B C"), false); }, S("ABC")},
        {"clean pad", [] { return CleanHexStr(S("A B C"), true); }, S("0ABC")},
        {"pad mode 1", [] { return CleanHexStrPad(S("ABC"), 1); }, S("0ABC")},
        {"pad mode 2", [] { return CleanHexStrPad(S("ABC"), 2); }, S("ABC0")},
        {"pad mode 0", [] { return CleanHexStrPad(S("ABC"), 0); }, S("ABC")},
        {"pad mode even", [] { return CleanHexStrPad(S("AB"), 2); }, S("AB")},
    });
}

// GroupHexStr counts from the right, so the short group comes first (A BB CC). GroupStrLeft counts
// from the left and writes a separator after each full group, even the last: ABCDEF ends in a
// blank, ABCDE does not. A size of 0, or one not below the length, leaves the text as it is.
// FormatHexStr pads before it groups: ABC becomes 000ABC, then 00 0A BC.
TEST(GenRoutHex, ZeroFillAndGrouping)
{
    checkRows({
        {"group 1234567", [] { return GroupHexStr(S("1234567"), 3, '.'); }, S("1.234.567")},
        {"group 123", [] { return GroupHexStr(S("123"), 3, '.'); }, S("123")},
        {"group 1234", [] { return GroupHexStr(S("1234"), 3, '.'); }, S("1.234")},
        {"group 123456", [] { return GroupHexStr(S("123456"), 3, '.'); }, S("123.456")},
        {"group ABBCC", [] { return GroupHexStr(S("ABBCC"), 2, ' '); }, S("A BB CC")},
        {"group AABB", [] { return GroupHexStr(S("AABB"), 2, ' '); }, S("AA BB")},
        {"group size 0", [] { return GroupHexStr(S("AABB"), 0, ' '); }, S("AABB")},
        {"group longer size", [] { return GroupHexStr(S("AABB"), 9, ' '); }, S("AABB")},
        {"group empty", [] { return GroupHexStr(QString(), 3, '.'); }, QString()},
        {"group largest qint64",
         [] { return GroupHexStr(QString::number(std::numeric_limits<qint64>::max()), 3, '.'); },
         S("9.223.372.036.854.775.807")},
        {"pad 7 to 2", [] { return PadHexStr(S("7"), 2); }, S("07")},
        {"pad never shortens", [] { return PadHexStr(S("123"), 2); }, S("123")},
        {"pad empty", [] { return PadHexStr(QString(), 4); }, QString()},
        {"format pad and group", [] { return FormatHexStr(S("ABC"), 6, 2, ' '); }, S("00 0A BC")},
        {"format 7", [] { return FormatHexStr(S("7"), 2, 0, ' '); }, S("07")},
        {"left 6 by 2", [] { return GroupStrLeft(S("ABCDEF"), 2, ' '); }, S("AB CD EF ")},
        {"left 5 by 2", [] { return GroupStrLeft(S("ABCDE"), 2, ' '); }, S("AB CD E")},
        {"left size not below", [] { return GroupStrLeft(S("ABC"), 3, ' '); }, S("ABC")},
        {"left size 0", [] { return GroupStrLeft(S("ABC"), 0, ' '); }, S("ABC")},
        {"left empty", [] { return GroupStrLeft(QString(), 2, ' '); }, QString()},
    });
}

TEST(GenRoutNumbers, HexToDecStrOfAnyLength)
{
    struct Row {
        const char *hex;
        // The width follows from the number of hex digits n after any 0x prefix, as trunc(1.205 *
        // n) + 1, and unused places stay as leading zeros. One digit gives width 2, so 1 becomes
        // 01; two digits give width 3, so 1F becomes 031 while FF fills it with 255.
        const char *dec;
    };
    const Row rows[] = {
        {"FF", "255"},
        {"FFFF", "65535"},
        {"1", "01"},
        {"", "0"},
        {"0x", "0"},
        {"0x1F", "031"},
        {"1f", "031"},
        {"7FFFFFFF", "2147483647"},
        {"FFFFFFFFFFFFFFFF", "18446744073709551615"},
        // 2^128 - 1 and 2^64: longer than any native integer.
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "340282366920938463463374607431768211455"},
        {"10000000000000000", "018446744073709551616"},
    };
    for (const Row &r : rows) {
        const std::optional<QString> got = HexToDecStr(S(r.hex));
        // Ends the test when there is no value, since reading an empty optional on the next line
        // would be undefined.
        ASSERT_TRUE(got.has_value()) << r.hex;
        EXPECT_EQ(*got, S(r.dec)) << r.hex;
    }
    // 256 hex digits: 2^1024 - 1 has 309 digits; the text has trunc(1.205 * 256) + 1 = 309.
    const std::optional<QString> big = HexToDecStr(QString(256, QLatin1Char('F')));
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->size(), 309);
    EXPECT_TRUE(big->startsWith(S("17976931348623159077")));
    EXPECT_TRUE(big->endsWith(S("137215")));

    // A blank or a sign inside the text is an error here and is not skipped, so the caller gets no
    // value instead of a wrong number.
    for (const char *bad : {"12G4", "1 2", "-1"})
        EXPECT_FALSE(HexToDecStr(S(bad)).has_value()) << bad;
}

TEST(GenRoutNumbers, WordArithmeticAndSwaps)
{
    quint16 hi = 0, lo = 0;
    // The largest possible inputs: 0xFFFF * 0xFFFF + 0xFFFF = 0xFFFF0000, so product plus addend
    // still fits the two result words.
    MulAdd16(0xFFFF, 0xFFFF, 0xFFFF, hi, lo);
    EXPECT_EQ(hi, 0xFFFF);
    EXPECT_EQ(lo, 0x0000);
    MulAdd16(0x1234, 16, 5, hi, lo);
    EXPECT_EQ(hi, 0x0001);
    EXPECT_EQ(lo, 0x2345);

    quint16 q = 1, r = 1;
    // The first two arguments are the high and low words of the dividend. 0x9FFFF / 10 is 65535
    // remainder 9, and multiplying back checks both results together.
    EXPECT_TRUE(DivMod32By16(0x0009, 0xFFFF, 10, q, r));
    EXPECT_EQ(quint32(q) * 10 + r, 0x9FFFFu);
    EXPECT_FALSE(DivMod32By16(1, 0, 0, q, r));
    // The quotient fits 16 bits just when the high word is below the divisor: 0x10 against 16
    // fails, 0x0F against 16 gives 0xFFFF. The same rule covers a zero divisor.
    EXPECT_FALSE(DivMod32By16(0x0010, 0, 16, q, r)); // quotient 0x10000
    EXPECT_TRUE(DivMod32By16(0x000F, 0xFFFF, 16, q, r));
    EXPECT_EQ(q, 0xFFFF);
    EXPECT_EQ(r, 0xF);

    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes32(SwapBytes32(0xDEADBEEFu)), 0xDEADBEEFu);
}

// IntToBinStr gives no leading zeros and turns a negative value into 0, whereas IntToBinStrLen
// writes exactly the asked number of low bits, so -1 in 4 bits is 1111. MaskStrByBits ties bit 0
// to the last character and keeps those whose bit is set: 1010 on ABCD keeps A and C.
TEST(GenRoutNumbers, BinaryDigitStrings)
{
    checkRows({
        {"bin 5", [] { return IntToBinStr(5); }, S("101")},
        {"bin 0", [] { return IntToBinStr(0); }, S("0")},
        {"bin negative", [] { return IntToBinStr(-5); }, S("0")},
        {"bin largest", [] { return IntToBinStr(std::numeric_limits<qint32>::max()); }, QString(31, QLatin1Char('1'))},
        {"len 5 in 8", [] { return IntToBinStrLen(5, 8); }, S("00000101")},
        {"len cut", [] { return IntToBinStrLen(0xFF, 4); }, S("1111")},
        {"len negative value", [] { return IntToBinStrLen(-1, 4); }, S("1111")},
        {"len 0 bits", [] { return IntToBinStrLen(5, 0); }, QString()},
        {"keep bin", [] { return KeepBinDigits(S("1a0 21")); }, S("101")},
        {"mask", [] { return MaskStrByBits(S("ABCD"), 0b1010, '-'); }, S("A-C-")},
        {"mask short value", [] { return MaskStrByBits(S("ABCD"), 1, '-'); }, S("---D")},
        {"mask zero", [] { return MaskStrByBits(S("AB"), 0, '*'); }, S("**")},
    });
    EXPECT_EQ(BinStrToInt(S("101")), 5);
    EXPECT_EQ(BinStrToInt(S("")), 0);
    // Reading goes from the right and stops at x, so 01 counts and the leading 11 is lost without
    // an error.
    EXPECT_EQ(BinStrToInt(S("11x01")), 1); // the digits right of the stop only
    EXPECT_EQ(BinStrToInt(S("1111111111111111111111111111111")), std::numeric_limits<qint32>::max());
    EXPECT_TRUE(IsBinStr(S("0101")));
    EXPECT_FALSE(IsBinStr(S("012")));
    EXPECT_FALSE(IsBinStr(QString()));
}

// For eight digits the result is the first eight of the number. For fewer, the first seven are
// taken and the last d of those returned: 123456789 is cut to 1234567, and 3 gives 567. A number
// too short for this is squared first.
TEST(GenRoutNumbers, TickDigitsEndsForEveryTick)
{
    // 0 and 1 never grow when squared; they must still give the asked count.
    for (quint64 tick : {quint64(0), quint64(1)})
        for (qint32 d = 0; d <= 8; ++d)
            EXPECT_EQ(TickDigits(d, tick).size(), d) << tick << " " << d;

    EXPECT_EQ(TickDigits(8, 123456789), S("12345678"));
    EXPECT_EQ(TickDigits(7, 123456789), S("1234567"));
    EXPECT_EQ(TickDigits(3, 123456789), S("567"));
    EXPECT_EQ(TickDigits(1, 123456789), S("7"));
    EXPECT_EQ(TickDigits(0, 123456789), QString());
    EXPECT_EQ(TickDigits(99, 123456789), S("12345678")); // outside 0..8 means 8
    EXPECT_EQ(TickDigits(-1, 123456789), S("12345678"));
    // A short tick is squared: 12345^2 = 152399025.
    EXPECT_EQ(TickDigits(8, 12345), S("15239902"));
    // Seven digits are enough for fewer than eight: no squaring then (1234567^2 would give 524155).
    EXPECT_EQ(TickDigits(6, 1234567), S("234567"));
    EXPECT_EQ(TickDigits(7, 1234567), S("1234567"));
    EXPECT_EQ(TickDigits(8, 1234567), S("15241556")); // 1234567^2 = 1524155677489
    // 12345 has fewer than seven digits, so it is squared to 152399025, cut to 1523990, and its
    // last two digits are 90.
    EXPECT_EQ(TickDigits(2, 12345), S("90"));
    EXPECT_EQ(TickDigits(1, 0), S("0"));

    // Without a tick argument the value cannot be foretold, so just the length and the digits are
    // checked.
    const QString now = TickDigits(6);
    EXPECT_EQ(now.size(), 6);
    EXPECT_TRUE(IsIntStr(now));
}

// Some edge results are easy to break: RemoveSpaces leaves tabs and ends at a zero character, and
// RemoveChars with an empty set gives empty text, not the input. ToSafePath turns slashes into
// backslashes and keeps the drive colon but replaces a later one. KeepIntChars keeps a minus just
// at the front.
TEST(GenRoutText, CharacterFilters)
{
    checkRows({
        {"spaces", [] { return RemoveSpaces(S(" a b\tc ")); }, S("ab\tc")},
        {"spaces end at zero", [] { return RemoveSpaces(S("a b") + QChar(0) + S("c d")); }, S("ab")},
        {"replace", [] { return ReplaceChars(S("a.b.c"), '.', ','); }, S("a,b,c")},
        {"remove chars", [] { return RemoveChars(S("a-b_c"), S("-_")); }, S("abc")},
        {"remove chars empty set", [] { return RemoveChars(S("abc"), QString()); }, QString()},
        {"remove chars empty text", [] { return RemoveChars(QString(), S("a")); }, QString()},
        {"line breaks", [] { return RemoveLineBreaks(S("a\r\nb\nc\rd")); }, S("abcd")},
        {"control chars",
         [] {
             // The literal is split because a hex escape takes in all hex digits that follow:
             // written together, \x01 and c would be read as one escape.
             return RemoveControlChars(S("a\tb\x01"
                                         "c") +
                                       QChar(0xE9));
         },
         S("abc") + QChar(0xE9)},
        {"ident digit", [] { return ToIdentStr(S("1st name.x-y")); }, S("_1st_name.x-y")},
        {"ident", [] { return ToIdentStr(S("a/b*c")); }, S("a_b_c")},
        {"safe text", [] { return ToSafeText(S("a b-c_d.e/f")); }, S("a b-c_d_e_f")},
        {"safe path", [] { return ToSafePath(S("C:/dir:x/a b.txt*")); }, S("C:\\dir_x\\a b.txt_")},
        {"int chars", [] { return KeepIntChars(S("-12-3a4")); }, S("-1234")},
        {"int chars no sign", [] { return KeepIntChars(S("1-2")); }, S("12")},
    });
    EXPECT_TRUE(IsIntStr(S("-123")));
    EXPECT_TRUE(IsIntStr(S("0")));
    EXPECT_FALSE(IsIntStr(S("1-2")));
    EXPECT_FALSE(IsIntStr(S("-")));
    EXPECT_FALSE(IsIntStr(S("12a")));
    EXPECT_FALSE(IsIntStr(QString()));
}

// The directory must be cut off, at either kind of slash, before the extension is sought;
// otherwise the dot in a.d/name would be taken for one. In what remains, the last dot is kept, and
// earlier dots, blanks and other characters such as ? become underscores.
TEST(GenRoutText, SafeFileNameKeepsOnlyTheLastPart)
{
    checkRows({
        {"plain", [] { return ToSafeFileName(S("report.txt")); }, S("report.txt")},
        {"blanks and dots", [] { return ToSafeFileName(S("my file.v2.txt")); }, S("my_file_v2.txt")},
        {"traversal", [] { return ToSafeFileName(S("../../etc/passwd")); }, S("passwd")},
        {"traversal with ext", [] { return ToSafeFileName(S("../x/../evil.sh")); }, S("evil.sh")},
        {"backslashes", [] { return ToSafeFileName(S("C:\\dir\\x y.rec")); }, S("x_y.rec")},
        {"dot in directory only", [] { return ToSafeFileName(S("a.d/name")); }, S("name")},
        {"no ext", [] { return ToSafeFileName(S("a?b")); }, S("a_b")},
        {"empty", [] { return ToSafeFileName(QString()); }, QString()},
    });
}

TEST(GenRoutText, CharRefsRoundTrip)
{
    // Blanks and angle brackets become decimal references, while the control character 01 is
    // dropped and so would not survive a round trip.
    EXPECT_EQ(EncodeCharRefs(S("a b<1>\x01")), S("a&#32;b&#60;1&#62;"));
    EXPECT_EQ(EncodeCharRefs(QString::fromUtf8("\xC3\xA9")), S("&#233;"));
    // The character takes two UTF-16 units in a QString; they must be joined into one code point,
    // 128512, and not written as two references.
    EXPECT_EQ(EncodeCharRefs(QString::fromUtf8("\xF0\x9F\x98\x80")), S("&#128512;"));
    EXPECT_EQ(DecodeCharRefs(S("a&#32;b&#x41;c")), S("a bAc"));

    for (const QString &t : {S("plain"), S("x <y> & \"z\""), QString::fromUtf8("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80")})
        EXPECT_EQ(DecodeCharRefs(EncodeCharRefs(t)), t) << t.toStdString();

    // A malformed reference ends the result before it.
    EXPECT_EQ(DecodeCharRefs(S("ab&#12x;cd")), S("ab"));
    EXPECT_EQ(DecodeCharRefs(S("ab&#;cd")), S("ab"));
    EXPECT_EQ(DecodeCharRefs(S("ab&#65")), S("ab"));
    EXPECT_EQ(DecodeCharRefs(S("ab&#99999999999;c")), S("ab"));
    EXPECT_EQ(DecodeCharRefs(S("ab&#0;cd")), S("ab"));
}

// The pattern must cover the whole text and letter case counts. A star may stand for nothing, as
// in abc*, while ? needs exactly one character. A star must be able to take more than its first
// choice: in aXbYbZc the part after b has to run on to the final c.
TEST(GenRoutText, MatchesWildcard)
{
    struct Row {
        const char *s;
        const char *pattern;
        bool match;
    };
    const Row rows[] = {
        {"", "", true},
        {"a", "", false},
        {"", "*", true},
        {"abc", "*", true},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "a?c", true},
        {"abc", "a?", false},
        {"abc", "ABC", false},
        {"abc", "*b*", true},
        {"abc", "a*b*c", true},
        {"ac", "a*b*c", false},
        {"aXbYbZc", "a*b*c", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"abc", "abc*", true},
        {"abc", "abcd", false},
        {"a*c", "a*c", true},
        {"", "?", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MatchesWildcard(S(r.s), S(r.pattern)), r.match) << r.s << " ~ " << r.pattern;
}

// StripOverlap removes from the second text the longest start that is also the end of the first:
// aaa and aaab share three letters, leaving b, where a match of one letter would leave aab.
// IpPrefix with too few parts still cuts at the last dot, so 10.1 gives 10.
TEST(GenRoutText, StripOverlapAndIpPrefix)
{
    checkRows({
        {"overlap", [] { return StripOverlap(S("hello wor"), S("world")); }, S("ld")},
        {"none", [] { return StripOverlap(S("abc"), S("xyz")); }, S("xyz")},
        {"longest", [] { return StripOverlap(S("aaa"), S("aaab")); }, S("b")},
        {"whole", [] { return StripOverlap(S("xab"), S("ab")); }, QString()},
        {"case", [] { return StripOverlap(S("ABC"), S("cde")); }, S("cde")},
        {"empty a", [] { return StripOverlap(QString(), S("ab")); }, S("ab")},
        {"ip 3", [] { return IpPrefix(S("192.168.1.10"), 3); }, S("192.168.1")},
        {"ip 1", [] { return IpPrefix(S("192.168.1.10"), 1); }, S("192")},
        {"ip short", [] { return IpPrefix(S("10.1"), 3); }, S("10")},
        {"ip 4", [] { return IpPrefix(S("192.168.1.10"), 4); }, S("192.168.1.10")},
        {"ip 0", [] { return IpPrefix(S("192.168.1.10"), 0); }, S("192.168.1.10")},
        {"ip no dot", [] { return IpPrefix(S("localhost"), 2); }, S("localhost")},
    });
}

TEST(GenRoutText, CompareVersionStr)
{
    struct Row {
        const char *a;
        const char *b;
        qint32 count;
        // 0 means equal, 1 the first is higher, 2 the second is higher, and 3 that no comparison
        // was possible: an empty text, a count of 0 or a separator missing from either. Parts
        // missing at the end count as zero, so 1.2 equals 1.2.0 but is below 1.2.1.
        qint32 result;
    };
    const Row rows[] = {
        {"1.2.3", "1.2.4", 3, 2}, {"1.2.4", "1.2.3", 3, 1},
        {"1.2.3", "1.2.4", 2, 0}, // only the first two parts compared
        {"1.10", "1.9", 2, 1},    // numbers, not texts
        {"2.0", "10.0", 1, 2},    {"1.2", "1.2", 2, 0},
        {"1.2", "1.2.0", 3, 0},   {"1.2", "1.2.1", 3, 2},
        {"", "1.0", 2, 3},        {"1.0", "", 2, 3},
        {"1.0", "1.1", 0, 3},     {"1", "2", 1, 3}, // separator in neither
        {"1.0", "2", 1, 3},                         // separator in only one
    };
    for (const Row &r : rows) {
        const std::optional<qint32> got = CompareVersionStr(S(r.a), S(r.b), r.count, '.');
        ASSERT_TRUE(got.has_value()) << r.a << " " << r.b;
        EXPECT_EQ(*got, r.result) << r.a << " vs " << r.b << " count " << r.count;
    }
    EXPECT_EQ(CompareVersionStr(S("1,2"), S("1,3"), 2, ','), 2);
    // A part that is not a number, or is empty between two separators, gives no value at all,
    // which is distinct from result 3.
    EXPECT_FALSE(CompareVersionStr(S("1.a"), S("1.2"), 2, '.').has_value());
    EXPECT_FALSE(CompareVersionStr(S("1..2"), S("1.2.2"), 3, '.').has_value());
}

// The first OID byte holds two numbers: 2B is 43 = 1 * 40 + 3, and from 80 on the first number is
// 2, so 5A (90) gives 2 10. Later numbers use seven bits per byte, the top bit meaning more
// follows: 86 48 is 6 * 128 + 72 = 840. A cut-off number, or one above 2147483647, empties the
// whole result. HexToUtf16Str takes the low byte first, so 4100 is A.
TEST(GenRoutHex, OidAndUtf16)
{
    checkRows({
        {"oid 2B0601", [] { return OidHexToText(S("2B0601")); }, S("1 3 6 1 ")},
        {"oid 00", [] { return OidHexToText(S("00")); }, S("0 0 ")},
        {"oid first above 80", [] { return OidHexToText(S("5A")); }, S("2 10 ")},
        {"oid multi-byte", [] { return OidHexToText(S("2B 86 F7 0D")); }, S("1 3 113549 ")},
        {"oid lower case", [] { return OidHexToText(S("2b8648")); }, S("1 3 840 ")},
        {"oid cut off", [] { return OidHexToText(S("2B86")); }, QString()},
        {"oid too large", [] { return OidHexToText(S("2B8FFFFFFF7F")); }, QString()},
        {"oid largest", [] { return OidHexToText(S("2B87FFFFFF7F")); }, S("1 3 2147483647 ")},
        {"oid empty", [] { return OidHexToText(QString()); }, QString()},
        {"utf16 A", [] { return HexToUtf16Str(S("4100")); }, S("A")},
        {"utf16 two", [] { return HexToUtf16Str(S("4100E900")); }, S("A") + QChar(0xE9)},
        {"utf16 zero ends", [] { return HexToUtf16Str(S("410000004200")); }, S("A")},
        {"utf16 incomplete group", [] { return HexToUtf16Str(S("410042")); }, S("A")},
        {"utf16 empty", [] { return HexToUtf16Str(QString()); }, QString()},
    });
}

TEST(GenRoutProgram, ProgramDirIsExecutableDirectory)
{
    const QString dir = GetProgramDir();
    ASSERT_TRUE(dir.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    // On Linux this link names the running executable, giving an expected value that depends on
    // neither the working directory nor the command line.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_EQ(dir, QFileInfo(exe).absolutePath() + QLatin1Char('/'));
}
