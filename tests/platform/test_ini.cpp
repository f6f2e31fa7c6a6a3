// TIniFile: layout kept on rewrite, case-insensitive names, typed reads, repeated sections
// through edits, large files in one pass, owner-only mode, damaged and unreadable files.
#include "platform/IniFile.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

// gtest builds a new fixture object for each test, so no test sees the TempHome member of another.
// Tests that need existing content write it first; the others start from a missing file.
class IniTest : public ::testing::Test {
protected:
    zeltest::TempHome home;
    QString path(const QString &name = QStringLiteral("t.ini")) const { return home.file(name); }
    // Returns the permission bits without the file type, or 0 if stat fails, which equals none of
    // the modes the tests expect.
    static mode_t modeOf(const QString &p)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) != 0)
            return 0;
        return st.st_mode & 0777;
    }
};

TEST_F(IniTest, RewriteKeepsOrderCommentsAndUnknownLines)
{
    const QByteArray original = "; head comment\n"
                                "\n"
                                "[General]\n"
                                "Port=5000\n"
                                "; about the name\n"
                                "Name=first = second\n"
                                "this line is not understood\n"
                                "\n"
                                "[Serial]\n"
                                "# hash comment\n"
                                "Baud=9600\n";
    ASSERT_TRUE(zeltest::writeFile(path(), original));
    {
        TIniFile ini(path());
        EXPECT_TRUE(ini.LastError().isEmpty());
        // Only the first "=" divides key from value; later ones belong to the value.
        EXPECT_EQ(ini.ReadString("General", "Name", ""), "first = second");
        EXPECT_TRUE(ini.WriteInteger("General", "Port", 6000));
        // A new key goes after the last line of its section that is not blank, here the one that
        // is not understood, so the blank line before [Serial] stays a separator. A new section
        // goes to the end with a blank line before it.
        EXPECT_TRUE(ini.WriteString("General", "Added", "x"));
        EXPECT_TRUE(ini.WriteBool("New", "Flag", true));
    }
    EXPECT_EQ(zeltest::readFile(path()), QByteArray("; head comment\n"
                                                    "\n"
                                                    "[General]\n"
                                                    "Port=6000\n"
                                                    "; about the name\n"
                                                    "Name=first = second\n"
                                                    "this line is not understood\n"
                                                    "Added=x\n"
                                                    "\n"
                                                    "[Serial]\n"
                                                    "# hash comment\n"
                                                    "Baud=9600\n"
                                                    "\n"
                                                    "[New]\n"
                                                    "Flag=1\n"));

    TIniFile again(path());
    EXPECT_EQ(again.ReadSections(), QStringList({"General", "Serial", "New"}));
    // Lookup ignores case but the names come back as spelled in the file. Comments and lines
    // without "=" are not listed, though the rewrite keeps them.
    EXPECT_EQ(again.ReadSection("general"), QStringList({"Port", "Name", "Added"}));
    EXPECT_EQ(again.ReadSectionValues("GENERAL"), QStringList({"Port=6000", "Name=first = second", "Added=x"}));
}

TEST_F(IniTest, NamesAreCaseInsensitiveAndKeepFirstSpelling)
{
    ASSERT_TRUE(zeltest::writeFile(path(), "[General]\r\nPortNo=5\r\n"));
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("GENERAL", "portno", 0), 5);
    EXPECT_TRUE(ini.SectionExists("general"));
    EXPECT_TRUE(ini.ValueExists("General", "PORTNO"));
    EXPECT_FALSE(ini.ValueExists("General", "Other"));
    EXPECT_TRUE(ini.WriteString("general", "PORTNO", "7"));
    // spelling and the file's CRLF line ends are kept; the value has no CR left in it
    EXPECT_EQ(zeltest::readFile(path()), QByteArray("[General]\r\nPortNo=7\r\n"));
    // A new object reads the file again, so this checks what was stored and not what the first
    // object holds in memory.
    EXPECT_EQ(TIniFile(path()).ReadString("General", "PortNo", ""), "7");
}

TEST_F(IniTest, TypedReadsFallBackToDefault)
{
    struct Case {
        const char *raw;
        qint32 i32; // ReadInteger with default -99
        qint64 i64; // ReadInt64 with default -99
        int b;      // ReadBool: 0/1, 2 = default kept (checked with both defaults)
    };
    // "$" and "0x" both mean hexadecimal. ReadInteger takes values of up to 32 bits and wraps
    // them: $FFFFFFFF is 4294967295 as 64 bits and -1 as 32. 99999999999 needs more than 32 bits,
    // so ReadInteger gives the default while ReadInt64 reads it. ReadBool is true for each number
    // but 0, and "yes" is no number.
    const Case cases[] = {
        {"42", 42, 42, 1},
        {" 42 ", 42, 42, 1},
        {"0", 0, 0, 0},
        {"-7", -7, -7, 1},
        {"$FF", 255, 255, 1},
        {"0x1f", 31, 31, 1},
        {"$FFFFFFFF", -1, 0xFFFFFFFFLL, 1},
        {"$80000005", qint32(0x80000005u), 0x80000005LL, 1},
        {"99999999999", -99, 99999999999LL, 1},
        {"abc", -99, -99, 2},
        {"", -99, -99, 2},
        {"12abc", -99, -99, 2},
        {"$", -99, -99, 2},
        {"yes", -99, -99, 2},
    };
    QByteArray text = "[S]\n";
    // Row i becomes key "k" plus i, the same name the loop below asks for. The raw text goes in
    // unchanged, so " 42 " keeps its blanks in the file.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "k" + QByteArray::number(qulonglong(i)) + "=" + cases[i].raw + "\n";
    ASSERT_TRUE(zeltest::writeFile(path(), text));
    TIniFile ini(path());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString k = QStringLiteral("k%1").arg(i);
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(ini.ReadInteger("S", k, -99), cases[i].i32);
        EXPECT_EQ(ini.ReadInt64("S", k, -99), cases[i].i64);
        // One default alone could match by chance; getting both back shows that the value was not
        // used.
        if (cases[i].b == 2) {
            EXPECT_TRUE(ini.ReadBool("S", k, true));
            EXPECT_FALSE(ini.ReadBool("S", k, false));
        } else {
            // The default passed is the opposite of the expected result: for b = 1 it is false and
            // true must come back. Falling back to the default would therefore fail.
            EXPECT_EQ(ini.ReadBool("S", k, cases[i].b == 0), cases[i].b == 1);
        }
    }
    EXPECT_EQ(ini.ReadInteger("S", "missing", 3), 3);
    EXPECT_EQ(ini.ReadString("Nosection", "k0", "d"), "d");
}

TEST_F(IniTest, FloatsAndValuesRoundTrip)
{
    {
        TIniFile ini(path());
        // With caching on, writes stay in memory until UpdateFile, which is why the file does not
        // exist yet further down.
        ini.SetCacheUpdates(true);
        ini.WriteFloat("F", "a", 0.1);
        // A value with a large negative exponent must come back exactly; the reads below compare
        // with EXPECT_EQ, without tolerance.
        ini.WriteFloat("F", "b", -2.5e-300);
        ini.WriteFloat("F", "c", 3.0);
        ini.WriteString("V", "blanks", "  two leading, one trailing ");
        ini.WriteString("V", "umlaut", QString::fromUtf8("Grüße ; # [x]"));
        // a value can never add lines of its own
        ini.WriteString("V", "evil", "a\n[Injected]\nPort=1\r\nx");
        // Far outside 32 bits and near the lower limit of qint64, about -9.22e18.
        ini.WriteInt64("V", "big", Q_INT64_C(-9000000000000000000));
        EXPECT_FALSE(QFile::exists(path())); // cached: nothing written yet
        EXPECT_TRUE(ini.UpdateFile());
    }
    const QByteArray file = zeltest::readFile(path());
    // The line ends on both sides pin the whole line: 0.1 must not be written with extra digits,
    // nor 3.0 with a fraction.
    EXPECT_TRUE(file.contains("\na=0.1\n"));
    EXPECT_TRUE(file.contains("\nc=3\n"));
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadFloat("F", "a", 0), 0.1);
    EXPECT_EQ(ini.ReadFloat("F", "b", 0), -2.5e-300);
    EXPECT_EQ(ini.ReadFloat("F", "c", 0), 3.0);
    // Text that is no number gives the default, as with the integer reads.
    EXPECT_EQ(ini.ReadFloat("V", "umlaut", 7.5), 7.5);
    EXPECT_EQ(ini.ReadString("V", "blanks", ""), "  two leading, one trailing ");
    EXPECT_EQ(ini.ReadString("V", "umlaut", ""), QString::fromUtf8("Grüße ; # [x]"));
    EXPECT_FALSE(ini.SectionExists("Injected"));
    EXPECT_EQ(ini.ReadString("V", "evil", ""), "a [Injected] Port=1 x");
    EXPECT_EQ(ini.ReadInt64("V", "big", 0), Q_INT64_C(-9000000000000000000));
}

TEST_F(IniTest, EraseSectionAndDeleteKey)
{
    ASSERT_TRUE(zeltest::writeFile(path(), "[A]\na=1\nb=2\n\n[B]\n; gone with B\nc=3\n\n[C]\nd=4\n"));
    TIniFile ini(path());
    // Caching is off, so each edit is in the file when the call returns; the file is read below
    // while ini is still open.
    EXPECT_TRUE(ini.DeleteKey("a", "A"));
    EXPECT_TRUE(ini.EraseSection("b"));
    // Erasing B takes its header, comment, key and the blank line after it, which leaves a single
    // blank line between A and C.
    EXPECT_EQ(zeltest::readFile(path()), QByteArray("[A]\nb=2\n\n[C]\nd=4\n"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"A", "C"}));
}

TEST_F(IniTest, RepeatedSectionsKeepTheirRulesThroughEdits)
{
    // A hand-edited file with a section twice: the first key wins, a new key goes to the first
    // block, a deleted key uncovers the one of the later block, an erased section goes wholly
    // and comes back at the end.
    ASSERT_TRUE(zeltest::writeFile(path(), "top=0\n[S]\nk=1\n\n[T]\nt=1\n[s]\nK=2\nonly=3\n"));
    TIniFile ini(path());
    ini.SetCacheUpdates(true);
    // A key above the first header belongs to no section and cannot be reached by the empty name
    // either. Its line still survives the rewrite.
    EXPECT_FALSE(ini.ValueExists("", "top"));
    // Blanks around the section name are ignored. Both blocks match, and k=1 of the first hides
    // K=2 of the second.
    EXPECT_EQ(ini.ReadString(" s ", "K", ""), "1");
    // The blocks are read as one section: k and K count as one key, listed once in its first
    // spelling.
    EXPECT_EQ(ini.ReadSection("S"), QStringList({"k", "only"}));
    ASSERT_TRUE(ini.WriteString("S", "new", "n"));
    ASSERT_TRUE(ini.DeleteKey("S", "k"));
    // Only k=1 of the first block was deleted, so K=2 of the later block now shows.
    EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
    ASSERT_TRUE(ini.EraseSection("T"));
    EXPECT_FALSE(ini.SectionExists("t"));
    ASSERT_TRUE(ini.WriteString("T", "t", "again"));
    // The key is left only in the later block by now, so it is changed there and keeps its
    // spelling: K=2 becomes K=3. No second k is added to the first block.
    ASSERT_TRUE(ini.WriteString("S", "k", "3"));
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(zeltest::readFile(path()), QByteArray("top=0\n[S]\nnew=n\n\n[s]\nK=3\nonly=3\n\n[T]\nt=again\n"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"S", "T"}));
}

TEST_F(IniTest, ManySectionsAreWrittenAndRewrittenInOnePass)
{
    // 20000 sections of five keys, written anew and then over the same keys, on a thread of
    // its own with a generous bound for its end (a lookup that scanned the file for every key
    // would take hours here).
    auto ok = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([ok, done, file = path()] {
        // Round 0 creates the file, round 1 opens it and changes each value by one. Both use the
        // cache, so each round writes the file once.
        for (int round = 0; round < 2; ++round) {
            TIniFile ini(file);
            ini.SetCacheUpdates(true);
            bool all = true;
            for (int n = 0; n < 20000; ++n)
                for (int k = 0; k < 5; ++k)
                    all = ini.WriteInteger(QStringLiteral("Sec_%1").arg(n), QStringLiteral("Key%1").arg(k),
                                           n * 10 + k + round) &&
                          all;
            if (ini.UpdateFile() && all)
                ok->fetch_add(1);
        }
        // Set after both rounds, whether or not they succeeded; ok tells how many did.
        done->store(true);
    }).detach();
    ASSERT_TRUE(zeltest::waitFor([&] { return done->load(); }, 120000)) << "the writes did not end";
    EXPECT_EQ(ok->load(), 2);
    TIniFile r(path());
    // Still 20000 after two rounds: the second one found the existing sections and added none.
    EXPECT_EQ(r.ReadSections().size(), 20000);
    // 19999 * 10 + 4 + 1 = 199995, the value of the second round; the first alone would give
    // 199994. The changed case checks name lookup at this size too.
    EXPECT_EQ(r.ReadInteger("sec_19999", "KEY4", -1), 199995);
}

TEST_F(IniTest, OwnerOnlyModeOnCreateAndRewrite)
{
    {
        // The second argument asks for owner-only mode.
        TIniFile ini(path("new.ini"), true);
        EXPECT_TRUE(ini.WriteString("Account", "Password", "secret"));
    }
    EXPECT_EQ(modeOf(path("new.ini")), 0600u);

    ASSERT_TRUE(zeltest::writeFile(path("old.ini"), "[Account]\nUser=u\n"));
    // Set explicitly so that the starting mode does not depend on the umask. The rewrite must then
    // narrow 0644 to 0600 and keep the existing User key.
    ASSERT_EQ(::chmod(QFile::encodeName(path("old.ini")).constData(), 0644), 0);
    {
        TIniFile ini(path("old.ini"), true);
        EXPECT_TRUE(ini.WriteString("Account", "Password", "secret"));
    }
    EXPECT_EQ(modeOf(path("old.ini")), 0600u);
    EXPECT_EQ(TIniFile(path("old.ini")).ReadString("Account", "User", ""), "u");

    // without owner-only mode a rewrite keeps the file's mode
    ASSERT_TRUE(zeltest::writeFile(path("plain.ini"), "[S]\nk=1\n"));
    // 0640 differs from the owner-only 0600 and from the common default 0644, so neither can be
    // mistaken for a kept mode.
    ASSERT_EQ(::chmod(QFile::encodeName(path("plain.ini")).constData(), 0640), 0);
    TIniFile(path("plain.ini")).WriteString("S", "k", "2");
    EXPECT_EQ(modeOf(path("plain.ini")), 0640u);
}

TEST_F(IniTest, DamagedFileReadsWhatItCanAndKeepsTheRest)
{
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 4 bytes, " binary" with 7 and the line end make 12.
    QByteArray junk("\x00\x01\xff\xfe binary\n", 12);
    junk += "[General]\n";
    junk += "no equals sign here\n";
    junk += QByteArray("\x80\x81\x00zz\n", 6);
    junk += "Port=1234\n";
    junk += "=value without key\n";
    // These bytes are not valid UTF-8, so the value is read as Latin-1. The rewrite must keep them
    // as they are and not convert the line.
    junk += "Name=\xe4\xf6\xfc\n"; // Latin-1, not UTF-8
    // Without a closing bracket this is no header, so Last below still belongs to General.
    junk += "[broken section\n";
    junk += "Last=9"; // no line end
    ASSERT_TRUE(zeltest::writeFile(path(), junk));
    TIniFile ini(path());
    EXPECT_TRUE(ini.LastError().isEmpty());
    EXPECT_EQ(ini.ReadInteger("General", "Port", 0), 1234);
    EXPECT_EQ(ini.ReadString("General", "Name", ""), QString::fromUtf8("äöü"));
    EXPECT_EQ(ini.ReadInteger("General", "Last", 0), 9);
    EXPECT_TRUE(ini.WriteInteger("General", "Port", 4321));
    // Apart from the changed number the file must stay the same byte for byte; the one addition is
    // a line end after the last line.
    QByteArray expected = junk;
    expected.replace("Port=1234", "Port=4321");
    expected += "\n";
    EXPECT_EQ(zeltest::readFile(path()), expected);
}

TEST_F(IniTest, UnreadableFileIsReportedAndNeverReplaced)
{
    // a directory where the file should be: it cannot be read and must stay as it is
    ASSERT_TRUE(QDir().mkpath(path("dir.ini")));
    ASSERT_TRUE(zeltest::writeFile(path("dir.ini/inside"), "keep"));
    TIniFile ini(path("dir.ini"));
    EXPECT_FALSE(ini.LastError().isEmpty());
    // After a failed read, reads give their defaults and writes are refused. A write built on an
    // empty view of the file would otherwise replace content that was never seen.
    EXPECT_TRUE(ini.ReadFailed());
    EXPECT_EQ(ini.ReadString("S", "k", "def"), "def");
    EXPECT_FALSE(ini.WriteString("S", "k", "v"));
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_EQ(zeltest::readFile(path("dir.ini/inside")), QByteArray("keep"));

    // a missing file is no error and is created on the first write
    TIniFile fresh(path("sub-missing.ini"));
    // A missing file has to be told apart from an unreadable one: it counts as empty and stays
    // writable.
    EXPECT_TRUE(fresh.LastError().isEmpty());
    EXPECT_TRUE(fresh.WriteString("S", "k", "v"));
    EXPECT_EQ(zeltest::readFile(path("sub-missing.ini")), QByteArray("[S]\nk=v\n"));
}

} // namespace

// A section header may carry a comment after it; its keys belong to it and the line stays as
// it was on rewrite.
TEST_F(IniTest, SectionHeaderWithTrailingComment)
{
    const QByteArray original = "[General] ; main settings\nPort=5000\n[Serial]  # the line\nBaud=9600\n[Odd]x]\nK=1\n";
    ASSERT_TRUE(zeltest::writeFile(path(), original));
    TIniFile ini(path());
    // A "]" followed by a comment ends the name, so "[General] ; main settings" gives General. In
    // "[Odd]x]" no comment follows the first bracket and the name runs to the last one.
    EXPECT_EQ(ini.ReadSections(), QStringList({"General", "Serial", "Odd]x"}));
    EXPECT_EQ(ini.ReadInteger("General", "Port", 0), 5000);
    EXPECT_EQ(ini.ReadInteger("Serial", "Baud", 0), 9600);
    // Only the Port line may change; the header comments and the two blanks before "#" must come
    // through as they were.
    EXPECT_TRUE(ini.WriteInteger("General", "Port", 6000));
    EXPECT_EQ(zeltest::readFile(path()),
              QByteArray("[General] ; main settings\nPort=6000\n[Serial]  # the line\nBaud=9600\n[Odd]x]\nK=1\n"));
}
