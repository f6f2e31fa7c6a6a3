// XML list helpers: field readers, exact text round trips, the .bad rule, missing files.
#include "platform/XmlList.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Builds XML lists in memory or as raw bytes, sends them through the save, open and parse helpers,
// and compares values, file bytes and load status with what is expected. Open and save are linked
// through the file path: an open that ends in a parse error marks the path as damaged, and the
// next save to that path first keeps the old bytes under the .bad name. The damage tests therefore
// write the broken file, open it and only then save. Tests that touch the disk work under their
// own TempHome. The enumerators count from 0 to 2, which the enum rows and the saved number for
// Blue rely on.
enum class TColour { Red, Green, Blue };

// One record whose field "F" holds the given text (or no field at all when text is null).
QDomElement recordWith(TXmlListLoad &keep, const char *text)
{
    // The text goes into the XML unescaped, so it must not contain markup. An empty string gives
    // an empty F element, while null leaves the element out; the readers are tested on both. The
    // parsed document is handed out through keep, so the caller holds it for as long as it uses
    // the returned element.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>\n  <rec>\n";
    if (text)
        xml += QByteArray("    <F>") + text + "</F>\n";
    xml += "    <Other>zz</Other>\n  </rec>\n</list>\n";
    keep = XmlListParse(xml);
    EXPECT_TRUE(keep.Ok()) << keep.ErrorText.toStdString();
    const QList<QDomElement> recs = XmlRecords(keep.Root, "rec");
    EXPECT_EQ(recs.size(), 1);
    // EXPECT does not stop the function, so value(0) is used: with no record it gives a null
    // element where an index would be out of range.
    return recs.value(0);
}

// Every reader meets the same text, so one row shows where they differ. 99999999999 is too large
// for 32 bits: XmlReadInt refuses it and leaves 5, while the 64-bit, bool and double readers
// accept it. 1.5 suits only the double reader, and 1,5 suits none of the numeric ones.
TEST(XmlList, FieldReadersKeepValueWhenMissingEmptyOrJunk)
{
    // text of the field (nullptr: field missing), then the expected results; "keep" means the
    // reader answers false and the initial value stays
    struct Case {
        const char *text;
        bool intOk;
        qint32 intVal;
        bool i64Ok;
        qint64 i64Val;
        bool boolOk;
        bool boolVal;
        bool dblOk;
        double dblVal;
        bool enumOk;
        TColour enumVal;
    };
    const Case cases[] = {
        {"42", true, 42, true, 42, true, true, true, 42.0, false, TColour::Green},
        {"0", true, 0, true, 0, true, false, true, 0.0, true, TColour::Red},
        {"1", true, 1, true, 1, true, true, true, 1.0, true, TColour::Green},
        {"2", true, 2, true, 2, true, true, true, 2.0, true, TColour::Blue},
        {"-1", true, -1, true, -1, true, true, true, -1.0, false, TColour::Green},
        {"3", true, 3, true, 3, true, true, true, 3.0, false, TColour::Green},
        {"99999999999", false, 5, true, 99999999999LL, true, true, true, 99999999999.0, false, TColour::Green},
        {"1.5", false, 5, false, 5, false, false, true, 1.5, false, TColour::Green},
        {"1,5", false, 5, false, 5, false, false, false, 9.25, false, TColour::Green},
        {"abc", false, 5, false, 5, false, false, false, 9.25, false, TColour::Green},
        {"", false, 5, false, 5, false, false, false, 9.25, false, TColour::Green},
        {nullptr, false, 5, false, 5, false, false, false, 9.25, false, TColour::Green},
    };
    for (const Case &c : cases) {
        // The missing-field row has a null text, which cannot be streamed as a trace message, so
        // it gets a label.
        SCOPED_TRACE(c.text ? c.text : "<missing>");
        TXmlListLoad doc;
        const QDomElement rec = recordWith(doc, c.text);
        // These start values are what a refused read must leave behind. 5 and 9.25 occur in no row
        // as a successful result, so an unwanted write would show.
        qint32 i = 5;
        qint64 l = 5;
        bool b = false;
        double d = 9.25;
        TColour e = TColour::Green;
        EXPECT_EQ(XmlReadInt(rec, "F", i), c.intOk);
        EXPECT_EQ(i, c.intVal);
        EXPECT_EQ(XmlReadInt64(rec, "F", l), c.i64Ok);
        EXPECT_EQ(l, c.i64Val);
        EXPECT_EQ(XmlReadBool(rec, "F", b), c.boolOk);
        EXPECT_EQ(b, c.boolVal);
        EXPECT_EQ(XmlReadDouble(rec, "F", d), c.dblOk);
        EXPECT_EQ(d, c.dblVal);
        // The last argument is the number of enumerators, so 0 to 2 are accepted. 3, -1 and 42 are
        // valid integers but answer false, and e stays Green.
        EXPECT_EQ(XmlReadEnum(rec, "F", e, 3), c.enumOk);
        EXPECT_EQ(e, c.enumVal);
        QString s = "init";
        // XmlReadString treats an empty field like a missing one: it answers false and s keeps
        // "init". Junk such as abc is valid text here.
        const bool hasText = c.text && *c.text;
        EXPECT_EQ(XmlReadString(rec, "F", s), hasText);
        EXPECT_EQ(s, hasText ? QString::fromUtf8(c.text) : QString("init"));
        // the neighbour field reads on its own
        QString other;
        EXPECT_TRUE(XmlReadString(rec, "Other", other));
        EXPECT_EQ(other, "zz");
    }
}

TEST(XmlList, TextsRoundTripExactlyAndLayoutIsStable)
{
    zeltest::TempHome home;
    const QString fn = home.file("list.xml");
    // These are texts an XML round trip easily changes: whitespace-only values that a parser may
    // drop, carriage returns that XML line-end handling turns into line feeds unless they are
    // escaped, markup characters, and a character outside the 16-bit range.
    const QStringList texts = {
        "\t",          " ",
        "\n",          "a\rb",
        "a\r\nb\n",    "  lead and trail  ",
        "tab\tinside", QString::fromUtf8("Grüße € 😀"),
        "<&>\"' ]]>",  "plain",
    };
    QDomElement root;
    QDomDocument doc = XmlListNewDocument("messagelist", root);
    for (const QString &t : texts) {
        QDomElement rec = XmlAddRecord(root, "msg");
        XmlAddString(rec, "Text", t);
        XmlAddBool(rec, "On", true);
        XmlAddInt(rec, "Count", -12);
        // 1 shifted by 40 is 1099511627776, which does not fit in 32 bits; the same digits are
        // looked for in the file below.
        XmlAddInt64(rec, "Big", Q_INT64_C(1) << 40);
        XmlAddEnum(rec, "Colour", TColour::Blue);
        XmlAddDouble(rec, "Ratio", 0.1);
    }
    // characters XML cannot hold must not make the whole file unreadable
    QDomElement bad = XmlAddRecord(root, "msg");
    XmlAddString(bad, "Text", QString::fromUtf8("x\x01y\x1b"));

    QString err;
    ASSERT_TRUE(XmlListSave(doc, fn, &err)) << err.toStdString();
    // The bytes of the first save are kept for two uses: the layout checks here and the comparison
    // after the second save.
    const QByteArray file = zeltest::readFile(fn);
    EXPECT_TRUE(file.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<messagelist>\n  <msg>\n    <Text>"));
    EXPECT_TRUE(file.contains("\n    <On>1</On>\n    <Count>-12</Count>\n    <Big>1099511627776</Big>\n"
                              "    <Colour>2</Colour>\n    <Ratio>0.1</Ratio>\n"));

    TXmlListLoad in = XmlListOpen(fn);
    ASSERT_TRUE(in.Ok()) << in.ErrorText.toStdString();
    EXPECT_EQ(in.Root.tagName(), "messagelist");
    const QList<QDomElement> recs = XmlRecords(in.Root);
    // Ten texts plus the record with the control characters make 11. The assertion stops the test
    // before the loop could index past a shorter list.
    ASSERT_EQ(recs.size(), texts.size() + 1);
    for (int i = 0; i < texts.size(); ++i) {
        QString s;
        EXPECT_TRUE(XmlReadString(recs[i], "Text", s));
        EXPECT_EQ(s, texts[i]) << "record " << i;
        bool on = false;
        EXPECT_TRUE(XmlReadBool(recs[i], "On", on));
        EXPECT_TRUE(on);
    }
    QString s;
    EXPECT_TRUE(XmlReadString(recs.last(), "Text", s));
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. Each of the two control
    // characters becomes one of these, and x and y stay in place.
    EXPECT_EQ(s, QString::fromUtf8("x\xEF\xBF\xBDy\xEF\xBF\xBD"));

    // a list read and saved again comes out byte for byte the same
    ASSERT_TRUE(XmlListSave(in.Doc, fn, &err)) << err.toStdString();
    // Equal bytes show that loading loses nothing and that indentation does not pile up with each
    // save.
    EXPECT_EQ(zeltest::readFile(fn), file);
}

TEST(XmlList, DamagedFileIsKeptAsBadBeforeTheFirstSave)
{
    zeltest::TempHome home;
    const QString fn = home.file("AutoResponseList.xml");
    const QByteArray damaged = "<?xml version=\"1.0\"?>\n<AutoResponseList>\n  <entry>\n    <Name>x</Nam>\n";
    ASSERT_TRUE(zeltest::writeFile(fn, damaged));

    TXmlListLoad in = XmlListOpen(fn);
    EXPECT_EQ(in.Status, TXmlLoadStatus::ParseError);
    EXPECT_EQ(in.Line, 4);
    EXPECT_GT(in.Column, 0);
    EXPECT_TRUE(in.ErrorText.startsWith("line 4, column ")) << in.ErrorText.toStdString();
    // The path is spelled with an extra ./ here, so the damage mark must be found by the file
    // meant and not by the exact string.
    EXPECT_TRUE(XmlIsMarkedDamaged(home.file("./AutoResponseList.xml")));

    QDomElement root;
    QDomDocument first = XmlListNewDocument("AutoResponseList", root);
    // The saved document is a new one, unrelated to the failed load. The copy is still made,
    // because the mark belongs to the path.
    ASSERT_TRUE(XmlListSave(first, fn));
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn)), damaged);
    EXPECT_TRUE(XmlListOpen(fn).Ok());

    // only the first save keeps a copy: later saves leave the .bad file alone
    QDomElement rec = XmlAddRecord(root, "entry");
    // Elements are handles into the shared document, so adding to root also changes first, and the
    // second save writes different content.
    XmlAddString(rec, "Name", "y");
    ASSERT_TRUE(XmlListSave(first, fn));
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn)), damaged);

    // an empty file is damaged too (a crash while writing by another tool)
    const QString empty = home.file("empty.xml");
    ASSERT_TRUE(zeltest::writeFile(empty, ""));
    // A file of zero bytes counts as a parse error and not as missing, so the save below makes a
    // .bad copy of it.
    EXPECT_EQ(XmlListOpen(empty).Status, TXmlLoadStatus::ParseError);
    ASSERT_TRUE(XmlListSave(first, empty));
    EXPECT_TRUE(QFile::exists(XmlBadFileName(empty)));
}

TEST(XmlList, SaveIsRefusedWhenTheDamagedOriginalCannotBeKept)
{
    zeltest::TempHome home;
    const QString fn = home.file("urllist.xml");
    ASSERT_TRUE(zeltest::writeFile(fn, "<urllist><url>"));
    // the .bad name is taken by a directory, so the copy cannot be made
    ASSERT_TRUE(QDir().mkpath(XmlBadFileName(fn)));
    EXPECT_EQ(XmlListOpen(fn).Status, TXmlLoadStatus::ParseError);
    QDomElement root;
    QDomDocument doc = XmlListNewDocument("urllist", root);
    QString err;
    // Keeping the damaged original comes before writing the new list. When the copy fails, the
    // save answers false with an error text and leaves the original bytes in place.
    EXPECT_FALSE(XmlListSave(doc, fn, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(zeltest::readFile(fn), QByteArray("<urllist><url>"));
}

TEST(XmlList, MissingFileReadsEmptyAndSaveCreatesIt)
{
    zeltest::TempHome home;
    const QString fn = home.file("sequencelist.xml");
    TXmlListLoad in = XmlListOpen(fn);
    // Missing is a status apart from ParseError: Ok() is false, but nothing is marked as damaged
    // and the later save has no original to keep. XmlRecords accepts the null root and gives an
    // empty list.
    EXPECT_EQ(in.Status, TXmlLoadStatus::Missing);
    EXPECT_FALSE(in.Ok());
    EXPECT_TRUE(XmlRecords(in.Root).isEmpty());
    EXPECT_FALSE(XmlIsMarkedDamaged(fn));
    QDomElement root;
    QDomDocument doc = XmlListNewDocument("sequencelist", root);
    // The last argument asks for a private file: the check below wants no read permission for
    // group or others. The null pointer means that no error text is wanted.
    ASSERT_TRUE(XmlListSave(doc, fn, nullptr, true));
    EXPECT_FALSE(QFile::exists(XmlBadFileName(fn)));
    EXPECT_EQ(QFile::permissions(fn) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(zeltest::readFile(fn), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sequencelist/>\n"));
}

} // namespace

namespace {
QByteArray nested(int levels)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Each level takes 7 bytes, 3 for the opening tag and 4 for the closing one, so 100000 levels
    // need 700000. The extra 64 hold the declaration and the x.
    xml.reserve(levels * 7 + 64);
    for (int i = 0; i < levels; ++i)
        xml += "<a>";
    xml += "x";
    for (int i = 0; i < levels; ++i)
        xml += "</a>";
    return xml;
}
} // namespace

// 100 000 nested elements (0.7 MB) used to overflow the stack; such a file is refused as
// damaged, nothing of it is loaded, and it is kept as .bad before the next save. Depths a
// list may really have still read.
TEST(XmlList, AbsurdNestingIsRefusedWithoutRecursion)
{
    zeltest::TempHome home;
    const QString fn = home.file("deep.xml");
    ASSERT_TRUE(zeltest::writeFile(fn, nested(100000)));
    TXmlListLoad in = XmlListOpen(fn);
    EXPECT_EQ(in.Status, TXmlLoadStatus::ParseError);
    EXPECT_TRUE(in.Root.isNull());
    // The document must be empty as well as Root, so that no partly built tree is left to walk or
    // destroy.
    EXPECT_TRUE(in.Doc.documentElement().isNull());
    EXPECT_TRUE(in.ErrorText.contains("nested deeper than")) << in.ErrorText.toStdString();
    EXPECT_TRUE(XmlIsMarkedDamaged(fn));
    QDomElement root;
    ASSERT_TRUE(XmlListSave(XmlListNewDocument("list", root), fn));
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn)), nested(100000));

    // The limit is inclusive: XmlMaxDepth levels still load, and one more is refused.
    EXPECT_FALSE(XmlListParse(nested(XmlMaxDepth + 1)).Ok());
    TXmlListLoad ok = XmlListParse(nested(XmlMaxDepth));
    ASSERT_TRUE(ok.Ok()) << ok.ErrorText.toStdString();
    QDomElement e = ok.Root;
    // The root counts as level 1. The walk down is a loop, so the test itself needs no deep
    // recursion.
    int depth = 1;
    while (!e.firstChildElement().isNull()) {
        e = e.firstChildElement();
        ++depth;
    }
    EXPECT_EQ(depth, XmlMaxDepth);
    EXPECT_EQ(e.text(), "x");
}

// Each damaged original is kept: the latest as .bad, the earlier ones as .bad.1, .bad.2 ...
TEST(XmlList, EveryDamagedOriginalIsKept)
{
    zeltest::TempHome home;
    const QString fn = home.file("list.xml");
    QDomElement root;
    const QDomDocument doc = XmlListNewDocument("list", root);
    const QList<QByteArray> damages = {"<list><a>one</list>", "<list><b>two</list>", "<list><c>three</list>"};
    // Each round damages the file, opens it and saves over it. The first round leaves the a text
    // in .bad; the second moves it to .bad.1 and puts b in .bad; the third moves b to .bad.2 and
    // puts c in .bad. Higher numbers are therefore newer, and the newest has no number.
    for (const QByteArray &d : damages) {
        ASSERT_TRUE(zeltest::writeFile(fn, d));
        EXPECT_FALSE(XmlListOpen(fn).Ok());
        ASSERT_TRUE(XmlListSave(doc, fn));
    }
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn)), damages[2]);
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn) + ".1"), damages[0]);
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn) + ".2"), damages[1]);
    // The same damage once more adds no copy.
    ASSERT_TRUE(zeltest::writeFile(fn, damages[2]));
    EXPECT_FALSE(XmlListOpen(fn).Ok());
    ASSERT_TRUE(XmlListSave(doc, fn));
    // .bad.3 would be the next free number. It stays unused because .bad already holds these same
    // bytes.
    EXPECT_FALSE(QFile::exists(XmlBadFileName(fn) + ".3"));
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(fn)), damages[2]);
}
