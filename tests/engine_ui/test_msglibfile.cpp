// The library file routines: the streaming writer gives the same bytes as the general list
// writer, the streaming reader the same records as the general reader (also for unusual and
// damaged files, which the general reader handles), the ".bad" rule, the working copy, and the
// library model's handling of messages in front of the first category.
#include "engine/msglibfile.h"
#include "engine/msglibmodel.h"

#include "core/gen_listfiles.h"
#include "platform/XmlList.h"
#include "tests/engine_ui/uitestutil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The text flag comes before the category flag, so a category reads entry(name, "", false, true).
// The record is on the heap and must end in a list that is cleared.
PMsgListEntry entry(const QString &name, const QString &data, bool text = false, bool cat = false,
                    const QString &info = QString(), qint32 pause = 0)
{
    auto *e = new TMsgListEntry;
    InitMsgListEntry(e);
    e->sName = name;
    e->sData = data;
    e->bText = text;
    e->bCat = cat;
    e->sInfo = info;
    e->iPause = pause;
    return e;
}

// Puts all six fields of each record into one text in list order. Two lists can then be compared
// at once, and a failed check prints both.
QString describe(const QList<PMsgListEntry> &l)
{
    QString r;
    for (PMsgListEntry e : l)
        r += QStringLiteral("[%1|%2|%3|%4|%5|%6]")
                 .arg(e->sName, e->sData)
                 .arg(e->bText)
                 .arg(e->bCat)
                 .arg(e->sInfo)
                 .arg(e->iPause);
    return r;
}

class MsgLibFile : public ::testing::Test {
protected:
    // Frees only the fixture's own list. Tests that fill local lists have to clear those
    // themselves.
    void TearDown() override { ClearMsgEntries(&list); }
    // Writes lib with the general writer and with ours: the same bytes; our file read back
    // by both readers: the same records. False on the first difference.
    bool sameAsTheGeneralRoutines(const QList<PMsgListEntry> &lib)
    {
        const QString a = home.Home.file("general.xml"), b = home.Home.file("ours.xml");
        EXPECT_TRUE(WriteMsgEntriesXml(a, "messagelist", "msg_entry", &lib));
        EXPECT_TRUE(WriteMsgLibrary(b, &lib));
        // Kept in a variable because EXPECT does not stop the function, and the result is needed
        // again for the return value.
        const bool sameBytes = zeltest::readFile(b) == zeltest::readFile(a);
        EXPECT_TRUE(sameBytes) << zeltest::readFile(b).constData() << "\n--\n" << zeltest::readFile(a).constData();
        QList<PMsgListEntry> ours, general;
        const bool readOurs = ReadMsgLibrary(b, &ours);
        EXPECT_TRUE(readOurs);
        // Both readers get the same file, so a difference in the records comes from the readers
        // and not from the writers.
        const bool readGeneral = ReadMsgEntriesXml(b, "messagelist", "msg_entry", &general);
        EXPECT_TRUE(readGeneral);
        const bool read = readOurs && readGeneral;
        const bool sameRecords = describe(ours) == describe(general);
        EXPECT_EQ(describe(ours), describe(general));
        ClearMsgEntries(&ours);
        ClearMsgEntries(&general);
        // HasFailure looks at the whole test so far, so after any earlier failure this returns
        // false even for a library that is fine.
        return sameBytes && read && sameRecords && !::testing::Test::HasFailure();
    }
    uitest::ConfigHome home;
    QList<PMsgListEntry> list;
};

TEST_F(MsgLibFile, WriterGivesTheBytesOfTheGeneralWriter)
{
    // Chosen for what XML must escape or cannot hold: no records at all, markup and quotes, line
    // ends and trailing blanks, a control character, and "]]>". QChar(0xD800) and QChar(0xDC00)
    // are halves of a surrogate pair kept apart by "]]>", so neither is a character by itself.
    const QList<QList<PMsgListEntry>> libraries = {
        {},
        {entry("cat", "", false, true), entry("a&b<c>d\"e'f", "x\r\ny\tz  ", true, false, "i", 250)},
        {entry(" ",
               QString::fromUtf8("\xc3\xa4\x01\xf0\x9f\x98\x80") + QChar(0xD800) + "]]>" + QChar(0xDC00) +
                   QChar(0xFFFE) + "]>>",
               false, false, "\n")},
        {entry("", "\n"), entry("]]]>", "&amp;", true, true, "<![CDATA[x]]>", -7)},
    };
    for (const auto &lib : libraries) {
        sameAsTheGeneralRoutines(lib);
        // The table is const, so a copy of the list is cleared. It holds the same pointers, which
        // frees the entries of the table; they are not used after this.
        QList<PMsgListEntry> copy = lib;
        ClearMsgEntries(&copy);
    }
}

TEST_F(MsgLibFile, ReaderTakesWhatTheGeneralReaderTakes)
{
    const QByteArray files[] = {
        // fields missing, empty, not numbers, twice, unknown, flags as numbers
        "<?xml version=\"1.0\"?>\n<messagelist>\n <msg_entry><sName>a</sName><iPause>x</iPause><bText>257</bText>"
        "<bCat></bCat><sName>second</sName><other>o</other></msg_entry>\n"
        " <msg_entry><sData>  </sData><iPause> 12 </iPause><bCat>2</bCat><sInfo>a<!-- c -->b<![CDATA[<c>]]></sInfo>"
        "</msg_entry>\n <note>not a record</note>\n</messagelist>\n",
        // another root: refused by both, no records
        "<?xml version=\"1.0\"?><otherlist><msg_entry><sName>a</sName></msg_entry></otherlist>",
        // elements inside a field, entities: read by the general reader
        "<?xml version=\"1.0\"?><messagelist><msg_entry><sName>a<b>x</b> y</sName></msg_entry></messagelist>",
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e \"ee\">]><messagelist><msg_entry><sName>&e;</sName>"
        "</msg_entry></messagelist>",
        "<?xml version=\"1.0\"?><messagelist><msg_entry><sName>&#65;&lt;</sName></msg_entry></messagelist>",
    };
    for (const QByteArray &data : files) {
        const QString f = home.Home.file("in.xml");
        ASSERT_TRUE(zeltest::writeFile(f, data));
        QList<PMsgListEntry> ours, general;
        // Only the file with the foreign root is refused. Odd values in fields do not make a read
        // fail; they only have to give the same records in both readers.
        const bool foreign = data.contains("<otherlist>");
        EXPECT_EQ(ReadMsgLibrary(f, &ours), !foreign);
        EXPECT_EQ(ReadMsgEntriesXml(f, "messagelist", "msg_entry", &general), !foreign);
        EXPECT_EQ(describe(ours), describe(general)) << data.constData();
        ClearMsgEntries(&ours);
        ClearMsgEntries(&general);
    }
    // A missing file reads as empty.
    EXPECT_TRUE(ReadMsgLibrary(home.Home.file("none.xml"), &list));
    EXPECT_TRUE(list.isEmpty());
}

// The tables name no expected result. For valid and damaged files alike the rule is that both
// readers agree on success and on the records.
TEST_F(MsgLibFile, PlainLayoutVariantsReadAsTheGeneralReaderReadsThem)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // %s and %p are plain markers that the loop replaces in a copy of this text; no printf is
    // involved.
    const QByteArray rec = "<messagelist>\n  <msg_entry>\n    <sName>n</sName>\n    <sData>%s</sData>\n"
                           "    <iPause>%p</iPause>\n  </msg_entry>\n</messagelist>\n";
    struct {
        QByteArray decl, data, pause, tail;
    } cases[] = {
        {head, "a&amp;b&lt;c&gt;d&quot;e&apos;f", "5", ""},
        {"", "&#65;&#x42;&#x1F600;", "-3", ""},
        {"<?xml version='1.0'?>", "x", "1", "\n\n"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?>", "x", "1", ""},
        {" <?xml version=\"1.0\"?>", "x", "1", ""}, // a declaration not at the start
        {"<?xml version=\"1.1\"?>", "x", "1", ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "\xe4", "1", ""},
        {"<?xml versio=\"1.0\"?>", "x", "1", ""},
        {head, "&#1;", "1", ""}, // not a character of XML
        {head, "&#;", "1", ""},
        {head, "&# 65;", "1", ""},
        {head, "&#65 ;", "1", ""},
        {head, "&unknown;", "1", ""},
        {head, "a & b", "1", ""},
        {head, "]]>", "1", ""},
        {head, "]>", "1", ""},
        {head, "a\r\nb", "1", ""},
        {head, "a\x01b", "1", ""},
        {head, "\xff\xfe", "1", ""}, // not UTF-8
        {head, "  \t ", "1", ""},
        {head, "x", " 7 ", ""},
        {head, "x", "7", "<more/>"},
        {head, "x", "7", "<!-- end -->"},
        {"\xef\xbb\xbf" + head, "bom", "1", ""},
    };
    for (const auto &c : cases) {
        QByteArray body = rec;
        body.replace("%s", c.data).replace("%p", c.pause);
        // The tail stands behind the root element, where XML allows blank space and comments but
        // no second element such as "<more/>".
        const QByteArray file = c.decl + body + c.tail;
        const QString f = home.Home.file("in.xml");
        ASSERT_TRUE(zeltest::writeFile(f, file));
        QList<PMsgListEntry> ours, general;
        const bool okOurs = ReadMsgLibrary(f, &ours);
        const bool okGeneral = ReadMsgEntriesXml(f, "messagelist", "msg_entry", &general);
        EXPECT_EQ(okOurs, okGeneral) << file.constData();
        EXPECT_EQ(describe(ours), describe(general)) << file.constData();
        ClearMsgEntries(&ours);
        ClearMsgEntries(&general);
    }
    // Field variants inside a record.
    const QByteArray records[] = {
        "<msg_entry><sName/><sData>d</sData></msg_entry>",
        "<msg_entry><sName>a</sName><sName>b</sName><bCat>1</bCat><bCat>0</bCat></msg_entry>",
        "<msg_entry><x.y-z_1>u</x.y-z_1><sInfo>i</sInfo></msg_entry>",
        "<msg_entry><sName>a</sData></msg_entry>",
        "<msg_entry><sName a=\"1\">a</sName></msg_entry>",
        "<msg_entry><sName >a</sName></msg_entry>",
        "<msg_entry></msg_entry><msg_entry/>",
        "<msg_entry><sName>a</sName>",
        "text<msg_entry><sName>a</sName></msg_entry>",
    };
    // Each piece is set between the root tags as it is. A record without its end tag thus meets
    // the closing tag of the root, and text in front of a record becomes stray text in the list.
    for (const QByteArray &r : records) {
        const QByteArray file = head + "<messagelist>" + r + "</messagelist>";
        const QString f = home.Home.file("in2.xml");
        ASSERT_TRUE(zeltest::writeFile(f, file));
        QList<PMsgListEntry> ours, general;
        const bool okOurs = ReadMsgLibrary(f, &ours);
        const bool okGeneral = ReadMsgEntriesXml(f, "messagelist", "msg_entry", &general);
        EXPECT_EQ(okOurs, okGeneral) << file.constData();
        EXPECT_EQ(describe(ours), describe(general)) << file.constData();
        ClearMsgEntries(&ours);
        ClearMsgEntries(&general);
    }
}

// Looks for combinations the tables do not think of. The seed is fixed, so the number sequence is
// the same in each run and a failing round can be repeated.
TEST_F(MsgLibFile, RandomRecordsRoundTrip)
{
    // ']' appears twice to make "]]>" more likely. 0xD83D followed by 0xDE00 forms one valid
    // character; in other neighbourhoods they are lone surrogates.
    const QString alphabet = QStringLiteral("ab <>&;\"'\t\n\r]]#x") + QChar(0xE4) + QChar(0x20AC) + QChar(0x01) +
                             QChar(0xFFFF) + QChar(0xD83D) + QChar(0xDE00) + QChar(0xDC00);
    quint32 seed = 12345;
    auto next = [&seed] {
        // The unsigned product wraps at 32 bits, which is well defined. The low eight bits are
        // then dropped, because in such a generator they repeat after a short cycle.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    auto randomText = [&] {
        QString t;
        // Lengths run from 0 to 11, so empty fields occur too.
        const int n = int(next() % 12);
        for (int i = 0; i < n; ++i)
            t += alphabet.at(next() % alphabet.size());
        return t;
    };
    for (int round = 0; round < 40; ++round) {
        QList<PMsgListEntry> lib;
        for (int i = 0; i < 20; ++i)
            lib.append(entry(randomText(), randomText(), next() & 1, next() & 1, randomText(), int(next()) - 30000));
        const bool same = sameAsTheGeneralRoutines(lib);
        // Cleared before the assertion, which would leave the test and the entries behind.
        ClearMsgEntries(&lib);
        ASSERT_TRUE(same) << "round " << round;
    }
}

TEST_F(MsgLibFile, DamagedFileIsKeptBeforeItIsReplaced)
{
    const QString f = home.Home.file("lib.xml");
    const QByteArray damaged = "<?xml version=\"1.0\"?><messagelist><msg_entry><sName>a</sName>";
    ASSERT_TRUE(zeltest::writeFile(f, damaged));
    list.append(entry("kept", "01"));
    QString err;
    EXPECT_FALSE(ReadMsgLibrary(f, &list, &err));
    EXPECT_FALSE(err.isEmpty());
    // The file holds the start of a record named "a", yet the list still has only "kept": a failed
    // read adds nothing and removes nothing.
    EXPECT_EQ(list.size(), 1);
    ASSERT_TRUE(WriteMsgLibrary(f, &list));
    // The save found a file it could not have read and set its bytes aside under the other name
    // before writing.
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(f)), damaged);
    // Only the first save keeps it.
    ASSERT_TRUE(zeltest::writeFile(XmlBadFileName(f), "first"));
    ASSERT_TRUE(WriteMsgLibrary(f, &list));
    // Had the second save made a backup as well, "first" would have been replaced.
    EXPECT_EQ(zeltest::readFile(XmlBadFileName(f)), "first");
    // A write that cannot happen leaves the file as it was.
    EXPECT_FALSE(WriteMsgLibrary(home.Home.file("no/such/dir/lib.xml"), &list, &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST_F(MsgLibFile, WorkingCopyOfAChosenLibrary)
{
    const QString src = home.Home.file("chosen.xml");
    list.append(entry("c", "", false, true));
    ASSERT_TRUE(WriteMsgLibrary(src, &list));
    QString copy;
    ASSERT_TRUE(CopyMsgLibToConfig(src, &copy));
    // The copy gets a new name in ConfigDir, from "msg" to "_1.xml", and the same bytes as the
    // source.
    EXPECT_TRUE(copy.startsWith(ConfigDir + "msg"));
    EXPECT_TRUE(copy.endsWith("_1.xml"));
    EXPECT_EQ(zeltest::readFile(copy), zeltest::readFile(src));
    QString err;
    // A missing source is an error here, unlike in ReadMsgLibrary, which takes a missing file for
    // an empty library.
    EXPECT_FALSE(CopyMsgLibToConfig(home.Home.file("missing.xml"), &copy, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(MsgLibCategoryName(mltSingle), "SingleMsg");
    EXPECT_EQ(MsgLibCategoryName(mltAyt), "KeepAliveMsg");
}

TEST_F(MsgLibFile, ModelShowsMessagesBeforeTheFirstCategory)
{
    list = {entry("loose1", "01"), entry("loose2", "02"), entry("cat", "", false, true), entry("m1", "03")};
    TMsgLibModel model(&list);
    // The two loose messages and the category stand at the top. m1 follows the category and is its
    // child, so it is missing from this count but included in NodeCount.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.NodeKind(model.index(0, 0)), TMsgLibModel::nkMessage);
    EXPECT_EQ(model.NodeKind(model.index(2, 0)), TMsgLibModel::nkCategory);
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 1);
    EXPECT_EQ(model.NodeCount(), 4);
    // Node ids in list order.
    EXPECT_EQ(model.NodeId(model.index(0, 0, model.index(2, 0))), 3);
    // A message added beside a loose one stays in front of the first category.
    model.AddMessage(model.index(1, 0), entry("loose3", "04"));
    QStringList names;
    for (PMsgListEntry e : list)
        names << e->sName;
    // Placed behind "cat", loose3 would have become one of its messages, since only the order
    // decides.
    EXPECT_EQ(names, (QStringList{"loose1", "loose2", "loose3", "cat", "m1"}));
    EXPECT_EQ(model.rowCount(), 4);
    // loose3 took row 2, so the category is now in row 3. The result counts the removed entries,
    // here the category and m1, which leaves three of five.
    EXPECT_EQ(model.DeleteNode(model.index(3, 0)), 2);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(model.index(0, TMsgLibModel::ColBA).data().toString(), "B");
    EXPECT_EQ(model.headerData(TMsgLibModel::ColData, Qt::Horizontal).toString(), "Hex-Data");
}

// The rows a model shows: "[category]" or "message", children indented.
QStringList shownRows(const TMsgLibModel &m)
{
    QStringList r;
    // Two levels are enough, as categories are not nested. A message in front of the first
    // category shows up at the top without brackets.
    for (int i = 0; i < m.rowCount(); ++i) {
        const QModelIndex top = m.index(i, 0);
        PMsgListEntry e = m.EntryAt(top);
        r << (e->bCat ? "[" + e->sName + "]" : e->sName);
        for (int k = 0; k < m.rowCount(top); ++k)
            r << "  " + m.EntryAt(m.index(k, 0, top))->sName;
    }
    return r;
}

// One model lives through a whole sequence, as if the user were typing, and is compared after each
// step with a new model given the same filter. A shortcut that narrows the earlier result must
// therefore also cope with a filter that gets shorter, as in "x", "x1", "x".
TEST_F(MsgLibFile, TypedFilterShowsWhatAFreshFilterShows)
{
    // The letters "al" occur in a category name, in message names and in an info text, and "0a" in
    // data, so each searched field decides some row.
    list = {entry("loose", "AB"),
            entry("alpha", "", false, true),
            entry("x1", "01"),
            entry("alx", "02", false, false, "Info"),
            entry("beta", "", false, true),
            entry("ALPS", "03"),
            entry("b2", "0A", false, false, "alpine"),
            entry("empty", "", false, true)};
    TMsgLibModel typed(&list);
    const QStringList sequences[] = {{"a", "al", "alp", "alpi"}, {"a", "al", "alx"},
                                     {"A", "AL", "ALP", "ALPS"}, {"0", "0a"},
                                     {"l", "lo", "loo"},         {"x", "x1", "x"},
                                     {"in", "inf", "info", "in"}};
    for (const QStringList &seq : sequences) {
        for (const QString &f : seq) {
            typed.SetFilter(f);
            TMsgLibModel fresh(&list);
            fresh.SetFilter(f);
            EXPECT_EQ(shownRows(typed), shownRows(fresh)) << f.toStdString();
        }
        typed.SetFilter(QString());
        // Without a filter the category with no messages is shown too: loose, alpha, beta and
        // empty.
        EXPECT_EQ(typed.rowCount(), 4);
    }
    typed.SetFilter("alp");
    // alpha matches by name and keeps x1, which does not match itself. beta stays for its
    // messages: ALPS by name with the case ignored, b2 by its info "alpine".
    EXPECT_EQ(shownRows(typed), (QStringList{"[alpha]", "  x1", "  alx", "[beta]", "  ALPS", "  b2"}));
}

} // namespace
