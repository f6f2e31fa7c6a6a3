/*
 * Exercises a registry-like store of keys and typed values kept in one XML file per program. The
 * tests point the home at a temporary directory first, because the file's location is derived from
 * the environment; values are then written through one store object and read through another, so
 * that what is checked comes from the file. Later tests let two objects, then two processes, write
 * to the same file and look for lost values. The last group puts damaged, empty or unreadable
 * content in the file's place and checks what is recovered, what is saved beside it and what is
 * left untouched.
 */
#include "platform/RegistryStore.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The program name picks the file and kKey the place inside it; the damage cases spell out this
// same key path in XML.
const QString kProg = QStringLiteral("ZelTestProg");
const QString kKey = QStringLiteral("SOFTWARE\\Karvento\\ZelTestProg\\v1\\Inst1");

// Runs the parser over the whole document. atEnd() also turns true at the first error, so the loop
// ends on broken input and hasError() tells the two endings apart.
bool wellFormed(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

} // namespace

TEST(RegistryStore, LocationFollowsXdgConfigHomeElseHome)
{
    zeltest::TempHome home;
    EXPECT_EQ(TRegistryStore::DefaultFileName(kProg), home.file(".config/Karvento/ZelTestProg/reg.xml"));

    // DefaultFileName has to look at the environment on each call: the same process sees three
    // settings of this variable, and a remembered result would fail the next checks.
    qputenv("XDG_CONFIG_HOME", home.file("xdg").toUtf8());
    EXPECT_EQ(TRegistryStore::DefaultFileName(kProg), home.file("xdg/Karvento/ZelTestProg/reg.xml"));
    // A relative XDG_CONFIG_HOME is not a valid base and is ignored.
    qputenv("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(TRegistryStore::DefaultFileName(kProg), home.file(".config/Karvento/ZelTestProg/reg.xml"));
    // Unset before the store is used, so that the writes below go under .config in the temporary
    // home.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistryStore::DefaultFileName(kProg), home.file(".config/Karvento/ZelTestProg/reg.xml"));

    // Reads create nothing; the first write creates the directory and the file.
    TRegistryStore reg(kProg);
    EXPECT_FALSE(reg.OpenKeyReadOnly(kKey));
    // With false as second argument a missing key is not created, so opening fails as it does
    // read-only.
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    EXPECT_FALSE(QFile::exists(home.file(".config/Karvento")));
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    EXPECT_TRUE(reg.WriteInteger("a", 1));
    EXPECT_TRUE(QFile::exists(home.file(".config/Karvento/ZelTestProg/reg.xml")));
}

TEST(RegistryStore, TypedValuesRoundTripThroughTheFile)
{
    zeltest::TempHome home;
    // Chosen to break a plain XML writer: parsers turn CR LF into LF, and U+0001 and U+001F are
    // not allowed in XML 1.0 even as character references. Both the well-formedness check and the
    // exact comparison pass only if the store has its own encoding for them.
    const QString odd = QStringLiteral("line1\r\nline2\ttab \x01\x1f <&>\"' \u00e4\u20ac\U0001F600 ");
    {
        TRegistryStore w(kProg);
        ASSERT_TRUE(w.OpenKey(kKey, true));
        EXPECT_TRUE(w.WriteString("Path", "/home/x/Karvento/"));
        EXPECT_TRUE(w.WriteString("Odd", odd));
        EXPECT_TRUE(w.WriteString("Empty", ""));
        // The smallest 32-bit value, written as a subtraction because 2147483648 does not fit an
        // int before the minus sign applies.
        EXPECT_TRUE(w.WriteInteger("Neg", -2147483647 - 1));
        EXPECT_TRUE(w.WriteInteger("Pos", 2147483647));
        EXPECT_TRUE(w.WriteBool("Flag", true));
        EXPECT_TRUE(w.WriteBool("Off", false));
        // The sum is 0.30000000000000004 and not 0.3. It is compared exactly on reading, so the
        // stored text needs 17 significant digits.
        EXPECT_TRUE(w.WriteFloat("Ratio", 0.1 + 0.2));
        EXPECT_TRUE(w.WriteInteger("Neg", -5)); // rewrite in place
    }
    const QByteArray file = zeltest::readFile(TRegistryStore::DefaultFileName(kProg));
    EXPECT_TRUE(wellFormed(file)) << file.constData();

    TRegistryStore r(kProg);
    // Key and value names compare case-insensitively.
    ASSERT_TRUE(r.OpenKeyReadOnly(kKey.toLower()));
    QString s;
    qint32 i = 0;
    bool b = false;
    double f = 0;
    EXPECT_TRUE(r.ReadString("path", s));
    EXPECT_EQ(s, "/home/x/Karvento/");
    EXPECT_TRUE(r.ReadString("Odd", s));
    EXPECT_EQ(s, odd);
    EXPECT_TRUE(r.ReadString("Empty", s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(r.ReadInteger("Neg", i));
    EXPECT_EQ(i, -5);
    EXPECT_TRUE(r.ReadInteger("Pos", i));
    EXPECT_EQ(i, 2147483647);
    EXPECT_TRUE(r.ReadBool("Flag", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(r.ReadBool("Off", b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(r.ReadFloat("Ratio", f));
    EXPECT_EQ(f, 0.1 + 0.2);
    // Nine writes, eight names: the second "Neg" replaced the first instead of adding an entry.
    EXPECT_EQ(r.GetValueNames().size(), 8);

    // A value of another type, or a missing one, fails and leaves the variable alone.
    i = 77;
    // 77 is a marker that would be lost if a failed read stored a default. "Flag" shows that a
    // boolean is not read as an integer either.
    EXPECT_FALSE(r.ReadInteger("Path", i));
    EXPECT_FALSE(r.ReadInteger("Flag", i));
    EXPECT_FALSE(r.ReadInteger("Missing", i));
    EXPECT_EQ(i, 77);
    s = "keep";
    EXPECT_FALSE(r.ReadString("Neg", s));
    EXPECT_EQ(s, "keep");
    // Read-only keys are not written.
    EXPECT_FALSE(r.WriteInteger("x", 1));
}

TEST(RegistryStore, KeyPathsAndDeletion)
{
    zeltest::TempHome home;
    TRegistryStore reg(kProg);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Karvento", true));
    // Every path is taken from the root, with or without a leading "\"; empty parts are skipped.
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Karvento\\ZelTestProg\\\\v1\\", true));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Karvento\\ZelTestProg\\v1");
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Other", true));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Other");
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE", false));
    // Only direct children are listed; ZelTestProg, one level further down, is not.
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Karvento", "Other"}));

    ASSERT_TRUE(reg.OpenKey("\\" + kKey, true));
    EXPECT_TRUE(reg.WriteInteger("a", 1));
    EXPECT_TRUE(reg.WriteInteger("b", 2));
    // Deletes the value written as "a". The second call finds nothing left and reports false
    // instead of succeeding silently.
    EXPECT_TRUE(reg.DeleteValue("A"));
    EXPECT_FALSE(reg.DeleteValue("a"));
    EXPECT_FALSE(reg.ValueExists("a"));
    EXPECT_TRUE(reg.ValueExists("b"));

    // The path counts from the root even though the current key is now deep below another branch.
    EXPECT_TRUE(reg.DeleteKey("\\SOFTWARE\\Other"));
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Other"));
    EXPECT_TRUE(reg.KeyExists("\\" + kKey));

    // A new object has to load the file, which shows that the deletions were saved and not just
    // applied in memory.
    TRegistryStore other(kProg);
    EXPECT_FALSE(other.OpenKeyReadOnly("SOFTWARE\\Other"));
    ASSERT_TRUE(other.OpenKeyReadOnly(kKey));
    EXPECT_EQ(other.GetValueNames(), QStringList({"b"}));
}

// Each write re-reads the file under the lock: a store object opened before another one wrote
// does not wipe the other's values with its older view.
TEST(RegistryStore, TwoStoreObjectsKeepEachOthersWrites)
{
    zeltest::TempHome home;
    // Both objects open their keys before the first value is written, so each starts with a view
    // that lacks the other's values.
    TRegistryStore a(kProg), b(kProg);
    ASSERT_TRUE(a.OpenKey("SOFTWARE\\Karvento\\ZelTestProg\\v1\\Inst1", true));
    ASSERT_TRUE(b.OpenKey("SOFTWARE\\Karvento\\ZelTestProg\\v1\\Inst2", true));
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(a.WriteInteger(QString("w_%1").arg(n), n));
        ASSERT_TRUE(b.WriteInteger(QString("w_%1").arg(n), 100 + n));
    }
    TRegistryStore r(kProg);
    for (int inst = 1; inst <= 2; ++inst) {
        ASSERT_TRUE(r.OpenKeyReadOnly(QString("SOFTWARE\\Karvento\\ZelTestProg\\v1\\Inst%1").arg(inst)));
        for (int n = 0; n < 5; ++n) {
            qint32 v = -1;
            EXPECT_TRUE(r.ReadInteger(QString("w_%1").arg(n), v));
            // The offset of 100 makes a mix-up visible: w_3 must be 3 under Inst1 and 103 under
            // Inst2.
            EXPECT_EQ(v, (inst == 2 ? 100 : 0) + n);
        }
    }
}

// Child half of the two-process test: writes many values under its own instance key.
TEST(RegistryStoreChild, WriteInstanceValues)
{
    // The variable carries the instance number, and its absence makes an ordinary run of the whole
    // suite skip this test.
    const QByteArray inst = qgetenv("ZEL_REGSTORE_CHILD");
    if (inst.isEmpty())
        GTEST_SKIP() << "runs only as the child of TwoProcessesKeepBothInstanceKeys";
    // No temporary home is made here: the child inherits the parent's environment and must write
    // to the parent's file.
    TRegistryStore reg(kProg);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Karvento\\ZelTestProg\\v1\\Inst" + QString::fromLatin1(inst), true));
    for (int n = 0; n < 40; ++n)
        ASSERT_TRUE(reg.WriteInteger(QString("v_%1").arg(n), n));
}

TEST(RegistryStore, TwoProcessesKeepBothInstanceKeys)
{
    // Has to come before the children's environments are copied, since they find the shared file
    // through it.
    zeltest::TempHome home;
    QList<QProcess *> kids;
    for (int inst = 1; inst <= 2; ++inst) {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZEL_REGSTORE_CHILD", QString::number(inst));
        p->setProcessEnvironment(env);
        // Runs this same test binary again, limited to the child test. Both children are started
        // before either is waited for, so their writes can overlap.
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RegistryStoreChild.WriteInstanceValues"});
        kids << p;
    }
    for (QProcess *p : kids) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().constData();
        delete p;
    }
    TRegistryStore r(kProg);
    for (int inst = 1; inst <= 2; ++inst) {
        ASSERT_TRUE(r.OpenKeyReadOnly(QString("SOFTWARE\\Karvento\\ZelTestProg\\v1\\Inst%1").arg(inst)));
        // Both sets of 40 values went through one file; a write based on an outdated copy would
        // leave fewer here.
        EXPECT_EQ(r.GetValueNames().size(), 40) << "instance " << inst;
    }
}

// One damaged file: content is what goes on disk and must later be found unchanged in the ".bad"
// copy.
struct DamageCase {
    const char *name;
    QByteArray content;
    bool keepsA; // the value before the damage still reads
};

// Found by the test framework through argument-dependent lookup; failures then show the case name
// instead of raw bytes.
void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class RegistryStoreDamage : public ::testing::TestWithParam<DamageCase> {};

// Goes through the life of a damaged file: reading salvages what it can and leaves the disk alone,
// the first write saves the original as ".bad" and puts a sound file in its place, and a later
// write makes no new copy.
TEST_P(RegistryStoreDamage, ReadableValuesSurviveAndOriginalIsKept)
{
    zeltest::TempHome home;
    const QString fn = TRegistryStore::DefaultFileName(kProg);
    ASSERT_TRUE(zeltest::writeFile(fn, GetParam().content));

    TRegistryStore reg(kProg);
    qint32 v = -1;
    if (GetParam().keepsA) {
        ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
        EXPECT_TRUE(reg.ReadInteger("A", v));
        EXPECT_EQ(v, 7);
    } else {
        // Nothing was recovered in these cases, so the key does not exist until it is created
        // below.
        EXPECT_FALSE(reg.OpenKeyReadOnly(kKey));
    }
    EXPECT_TRUE(reg.Damaged());
    EXPECT_FALSE(QFile::exists(fn + ".bad")); // reading alone rewrites nothing

    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_TRUE(reg.WriteInteger("New", 5));
    EXPECT_EQ(zeltest::readFile(fn + ".bad"), GetParam().content);
    EXPECT_FALSE(reg.Damaged());

    TRegistryStore again(kProg);
    ASSERT_TRUE(again.OpenKeyReadOnly(kKey));
    EXPECT_FALSE(again.Damaged());
    EXPECT_TRUE(again.ReadInteger("New", v));
    EXPECT_EQ(v, 5);
    // A recovered value must also be carried into the rewritten file; where nothing was recovered,
    // "A" stays missing.
    EXPECT_EQ(again.ReadInteger("A", v), GetParam().keepsA);
    // The sound file is not saved as ".bad" again.
    ASSERT_TRUE(again.OpenKey(kKey, true));
    ASSERT_TRUE(again.WriteInteger("Newer", 6));
    // Had the second write made a copy too, ".bad" would now hold the sound file instead of the
    // damaged one.
    EXPECT_EQ(zeltest::readFile(fn + ".bad"), GetParam().content);
}

// A deliberately unfinished document: it stops inside Inst1 with six keys still open, right after
// the sound value A = 7. Each case appends its own ending. The paths in kKey start below the
// outermost key here.
static const QByteArray kGood = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry>\n"
                                " <key name=\"HKEY_CURRENT_USER\"><key name=\"SOFTWARE\"><key name=\"Karvento\">"
                                "<key name=\"ZelTestProg\"><key name=\"v1\"><key name=\"Inst1\">\n"
                                "  <value name=\"A\" type=\"integer\">7</value>\n";

// StrayElement closes all six keys and the root, so it is well-formed XML and counts as damaged
// only for its unknown element. NotXml gives its length of 11 because the content starts with a
// NUL, where a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistryStoreDamage,
    ::testing::Values(
        DamageCase{"Truncated", kGood + "  <value name=\"B\" type=\"integ", true},
        DamageCase{"BrokenTag", kGood + "  <value name=\"B\" type=\"integer\">8</valu>\n</key></key>", true},
        DamageCase{"StrayElement", kGood + "<junk/></key></key></key></key></key></key></registry>", true},
        DamageCase{"NotXml", QByteArray("\x00\x01garbage\xff\xfe", 11), false},
        DamageCase{"OtherRoot", "<?xml version=\"1.0\"?><other><x/></other>", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RegistryStore, EmptyFileIsAnEmptyStore)
{
    zeltest::TempHome home;
    const QString fn = TRegistryStore::DefaultFileName(kProg);
    // Zero bytes are not valid XML, yet they must count as "no values yet" and not as damage.
    ASSERT_TRUE(zeltest::writeFile(fn, ""));
    TRegistryStore reg(kProg);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    EXPECT_FALSE(reg.Damaged());
    EXPECT_TRUE(reg.WriteBool("b", true));
    EXPECT_FALSE(QFile::exists(fn + ".bad"));
}

// A store file that exists but cannot be read is never replaced.
TEST(RegistryStore, UnreadableFileIsNotOverwritten)
{
    zeltest::TempHome home;
    const QString fn = TRegistryStore::DefaultFileName(kProg);
    ASSERT_TRUE(QDir().mkpath(fn)); // a directory where the file should be cannot be read
    ASSERT_TRUE(zeltest::writeFile(fn + "/inside", "keep"));
    TRegistryStore reg(kProg);
    // Opening for writing already fails, so no write can be tried on top of content that was never
    // loaded.
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_FALSE(reg.LastError().isEmpty());
    EXPECT_EQ(zeltest::readFile(fn + "/inside"), "keep");
}

// Two damaged originals in a row: both are kept (the earlier as reg.xml.bad.1). A file of
// absurdly nested keys is refused whole and kept too.
TEST(RegistryStore, EveryDamagedOriginalIsKeptAndDeepNestingIsRefused)
{
    zeltest::TempHome home;
    const QString fn = TRegistryStore::DefaultFileName(kProg);
    const QByteArray first = kGood + "  <value name=\"B\" type=\"integ";
    QByteArray deep = "<?xml version=\"1.0\"?>\n<registry>";
    // 50000 levels would make a parser that recurses once per key risk running out of stack, so
    // depth has to be limited while reading.
    for (int i = 0; i < 50000; ++i)
        deep += "<key name=\"k\">";
    deep += "<value name=\"A\" type=\"integer\">1</value>";
    for (const QByteArray &content : {first, deep}) {
        ASSERT_TRUE(zeltest::writeFile(fn, content));
        TRegistryStore reg(kProg);
        // The result is ignored because it differs between the two files; the call is there to
        // load the file and set the damaged state.
        reg.OpenKeyReadOnly(kKey);
        EXPECT_TRUE(reg.Damaged());
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        ASSERT_TRUE(reg.WriteInteger("New", 5));
    }
    // The newest original always takes the plain ".bad" name and the older one moves aside, so the
    // second round must not overwrite the first.
    EXPECT_EQ(zeltest::readFile(fn + ".bad"), deep);
    EXPECT_EQ(zeltest::readFile(fn + ".bad.1"), first);
    TRegistryStore again(kProg);
    ASSERT_TRUE(again.OpenKeyReadOnly(kKey));
    EXPECT_FALSE(again.Damaged());
    qint32 v = 0;
    EXPECT_TRUE(again.ReadInteger("New", v));
    // The value 7 went away with the first file when the second replaced it, and nothing from the
    // refused file was taken over.
    EXPECT_FALSE(again.ReadInteger("A", v));
}
