// The settings file table: defaults of both readers, reading values as the sniffer takes
// them, the sniffer's filter records holding the table's values whole, and the setup
// program's write read back by the sniffer and by Python's configparser.
#include "core/sniffsettings.h"

#include "sniffer/datadefs_sniff.h"
#include "sniffer/zelsniff.h"

#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The file name is fixed, so a second call with the same directory replaces the earlier settings;
// the loops below rely on that. A failed write is reported with EXPECT because ASSERT cannot be
// used in a function that returns a value.
QString writeIni(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString fn = dir.filePath(QStringLiteral("sniff.ini"));
    EXPECT_TRUE(zeltest::writeFile(fn, text));
    return fn;
}

} // namespace

TEST(SniffSettings, DefaultsDifferOnlyInAdapterAndLogging)
{
    const TSniffSettings a = DefaultSniffSettings(TSniffSettingsUser::Sniffer);
    const TSniffSettings b = DefaultSniffSettings(TSniffSettingsUser::Setup);
    EXPECT_EQ(a.AdapterIp, 0u);
    // Addresses are numbers with the first octet on top: 0x7F000001 is 127.0.0.1.
    EXPECT_EQ(b.AdapterIp, 0x7F000001u);
    EXPECT_EQ(a.Logging, 0);
    EXPECT_EQ(b.Logging, 1);
    for (const TSniffSettings *s : {&a, &b}) {
        // The default count is 1 although the list below is still empty: records are made by
        // loading, not by the defaults.
        EXPECT_EQ(s->NoOfFilters, 1);
        EXPECT_EQ(s->DumpFrame, 1);
        EXPECT_FALSE(s->AddLf);
        EXPECT_TRUE(s->Log.LogPath.isEmpty());
        EXPECT_EQ(s->Log.LogLevel, lvInfo);
        EXPECT_EQ(s->Log.DiskSize, 1000);
        EXPECT_EQ(s->Log.NoOfFiles, 500);
        EXPECT_EQ(s->Log.OldestFile, 500);
        EXPECT_FALSE(s->Log.ZipArchive);
        EXPECT_EQ(s->Log.EntryLen, 1000);
        EXPECT_TRUE(s->Log.EntryHex);
        EXPECT_FALSE(s->Log.EntryStr);
        EXPECT_FALSE(s->EntryAct);
        EXPECT_TRUE(s->Log.DateTime);
        EXPECT_FALSE(s->Log.EntryColor);
        EXPECT_EQ(s->Log.NoOfEntries, 1000);
        EXPECT_TRUE(s->Filters.isEmpty());
    }
}

TEST(SniffSettings, MissingFileAndMissingGeneralGiveOneOpenFilter)
{
    QTemporaryDir dir;
    // The null array stands for "no file at all"; the other text is a file that lacks [General].
    for (const QByteArray &text : {QByteArray(), QByteArray("[Log]\nLogLevel=2\n")}) {
        const QString fn = text.isNull() ? dir.filePath(QStringLiteral("none.ini")) : writeIni(dir, text);
        TSniffSettings s;
        // A missing file is no error: loading succeeds and works from the defaults. A path that
        // exists but cannot be read is treated differently, see UnreadableFileIsKept.
        ASSERT_TRUE(LoadSniffSettings(fn, s, TSniffSettingsUser::Sniffer));
        // The default count of 1 yields one record, and with protocol, address and IPC all 0 it
        // sets no condition.
        ASSERT_EQ(s.Filters.size(), 1);
        EXPECT_EQ(s.Filters[0].Protocol, 0);
        EXPECT_EQ(s.Filters[0].DestIp, 0u);
        EXPECT_EQ(s.Filters[0].Ipc, 0);
        EXPECT_EQ(s.DumpFrame, 1);
        EXPECT_EQ(s.Logging, 0);
    }
}

TEST(SniffSettings, ValuesAsTheSnifferReadsThem)
{
    QTemporaryDir dir;
    // Written with CR LF line ends, so the values also show that no CR sticks to them.
    const QString fn = writeIni(dir, "[General]\r\nNoOfFilters=3\r\nAdapterIp=10.x.2.3\r\nDumpFrame=0\r\n"
                                     "Logging=2\r\nAddLf=1\r\n[Log]\r\nLogLevel=7\r\nNoOfFiles=abc\r\n"
                                     "OldestFile=12\r\nZipArchive=1\r\nDateTime=0\r\n"
                                     "[Filter_1]\r\nProtocol=3\r\nDestIp=10.1.2.3\r\nSrcIp=1.2.3\r\n"
                                     "DestPort=80\r\nSrcPort=x\r\nIPC=2\r\nIpFrame=5\r\n");
    TSniffSettings s;
    ASSERT_TRUE(LoadSniffSettings(fn, s, TSniffSettingsUser::Sniffer));
    // The unreadable second octet counts as 0 and the others keep their places: 10.x.2.3 gives
    // 10.0.2.3.
    EXPECT_EQ(s.AdapterIp, 0x0A000203u);
    EXPECT_EQ(s.DumpFrame, 0);
    EXPECT_EQ(s.Logging, 2);
    EXPECT_TRUE(s.AddLf);
    EXPECT_EQ(s.Log.LogLevel, lvInfo); // 7 is no level
    // Text that is no number falls back to the key's default, here 500; for SrcPort=x below that
    // default is 0.
    EXPECT_EQ(s.Log.NoOfFiles, 500);
    EXPECT_EQ(s.Log.OldestFile, 12);
    EXPECT_TRUE(s.Log.ZipArchive);
    EXPECT_FALSE(s.Log.DateTime);
    ASSERT_EQ(s.Filters.size(), 3);
    const TSniffFilterSettings &f = s.Filters[0];
    EXPECT_EQ(f.Protocol, 3);
    EXPECT_EQ(f.DestIp, 0x0A010203u);
    // Missing octets are filled with 0 at the end: 1.2.3 gives 1.2.3.0.
    EXPECT_EQ(f.SrcIp, 0x01020300u);
    EXPECT_EQ(f.DestPort, 80);
    EXPECT_EQ(f.SrcPort, 0);
    EXPECT_EQ(f.Ipc, 2);
    EXPECT_EQ(f.IpFrame, 5);
    // The count decides how many records there are, not the sections present: Filter_2 and
    // Filter_3 have no section and become records without conditions.
    for (int i : {1, 2}) {
        EXPECT_EQ(s.Filters[i].Protocol, 0);
        EXPECT_EQ(s.Filters[i].DestPort, 0);
    }
}

TEST(SniffSettings, NoFiltersAndHugeCounts)
{
    QTemporaryDir dir;
    TSniffSettings s;
    // An explicit 0 means no filters, unlike a missing key, which gives one.
    ASSERT_TRUE(LoadSniffSettings(writeIni(dir, "[General]\nNoOfFilters=0\n"), s, TSniffSettingsUser::Sniffer));
    EXPECT_TRUE(s.Filters.isEmpty());
    ASSERT_TRUE(LoadSniffSettings(writeIni(dir, "[General]\nNoOfFilters=-4\n"), s, TSniffSettingsUser::Sniffer));
    EXPECT_TRUE(s.Filters.isEmpty());
    ASSERT_TRUE(
        LoadSniffSettings(writeIni(dir, "[General]\nNoOfFilters=2000000000\n"), s, TSniffSettingsUser::Sniffer));
    // 2000000000 still fits a signed 32-bit number, so it is the upper bound that cuts the list,
    // not a failed conversion.
    EXPECT_EQ(s.Filters.size(), SniffMaxFilters);
}

TEST(SniffSettings, TheSetupProgramsOldLogFolderReadsAsTheRealOne)
{
    // Older setup programs wrote "<home>/zelsniff\Log/": one folder name holding a backslash.
    QTemporaryDir dir;
    // Each "\\" is one backslash in the file. The old name is matched without regard to case and
    // with any of the trailing slash forms shown, but only as a whole folder name at the end of
    // the path: "myzelsniff" and a further "/old" leave the value untouched.
    const struct {
        const char *value, *read;
    } cases[] = {
        {"/home/u/zelsniff\\Log/", "/home/u/Karvento/ZelSniff/Log/"},
        {"/home/u/zelsniff\\Log", "/home/u/Karvento/ZelSniff/Log/"},
        {"/home/u/ZelSniff\\log//", "/home/u/Karvento/ZelSniff/Log/"},
        {"/home/u/myzelsniff\\Log/", "/home/u/myzelsniff\\Log/"},
        {"/home/u/zelsniff\\Log/old", "/home/u/zelsniff\\Log/old"},
        {"/var/log/sniff/", "/var/log/sniff/"},
        {"", ""},
    };
    for (const auto &c : cases) {
        TSniffSettings s;
        ASSERT_TRUE(LoadSniffSettings(writeIni(dir, QByteArray("[Log]\nLogPath=") + c.value + "\n"), s,
                                      TSniffSettingsUser::Sniffer));
        EXPECT_EQ(s.Log.LogPath, QString::fromLatin1(c.read)) << c.value;
    }
}

TEST(SniffSettings, IpTextConversion)
{
    const struct {
        const char *text;
        quint32 num;
    } cases[] = {{"0.0.0.0", 0},
                 {"127.0.0.1", 0x7F000001},
                 {"255.255.255.255", 0xFFFFFFFF},
                 {"10.1.2.3", 0x0A010203},
                 {"1.2", 0x01020000},
                 {"a.b.c.d", 0},
                 {"300.1.1.1", 0x00010101},
                 {"", 0},
                 {" 8.8.4.4 ", 0x08080404},
                 {"1.2.3.4.5", 0x01020304}};
    for (const auto &c : cases)
        EXPECT_EQ(SniffIpToNum(QString::fromLatin1(c.text)), c.num) << c.text;
    EXPECT_EQ(SniffNumToIp(0x0A010203), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(SniffNumToIp(0), QStringLiteral("0.0.0.0"));
}

// The sniffer's reader keeps every value of each filter section in its filter record: the
// record holds the table's values as one, whatever keys the file sets; IPC decides the sender.
TEST(SniffSettings, SnifferFiltersHoldTheTableValuesWhole)
{
    QTemporaryDir dir;
    // Four cases: every key set, IPC explicitly 0, a section with few keys, and no section for the
    // fourth filter. LogPath points into the temporary folder to keep the log location inside the
    // test's own directory.
    const QString fn = writeIni(dir, "[General]\nNoOfFilters=4\n[Log]\nLogPath=" + dir.path().toUtf8() +
                                         "\n[Filter_1]\nProtocol=3\nDestIp=10.1.2.3\nSrcIp=192.168.7.9\n"
                                         "DestPort=53\nSrcPort=4000\nIPC=1\nIpFrame=1\n"
                                         "[Filter_2]\nProtocol=1\nIPC=0\nIpFrame=1\n"
                                         "[Filter_3]\nSrcPort=22\nIPC=2\n");
    TSniffSettings table;
    // Loaded directly from the same file, this table is the yardstick for the records the sniffer
    // builds below.
    ASSERT_TRUE(LoadSniffSettings(fn, table, TSniffSettingsUser::Sniffer));
    ASSERT_EQ(table.Filters.size(), 4);
    {
        TZelSniff sniff({QStringLiteral("-f"), fn});
        sniff.ReadSnifferSettings(fn);
        const QList<PZelSniffFlt> &filters = sniff.Filters();
        ASSERT_EQ(filters.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const TZelSniffFlt *f = filters.at(i);
            // Indexes start at 1 and so match the section names: list position 0 is Filter_1.
            EXPECT_EQ(f->Index, i + 1);
            // Compares the records as a whole, so the check does not depend on a list of fields
            // kept up to date here.
            EXPECT_TRUE(f->Settings == table.Filters.at(i)) << "filter " << i + 1;
            // Sender and queue exist together or not at all. Filters 1 and 3 have IPC 1 and 2 and
            // get both; filter 2 with IPC 0 and filter 4 without a section get neither.
            EXPECT_EQ(f->Sender != nullptr, f->Settings.Ipc != 0) << "filter " << i + 1;
            EXPECT_EQ(f->Queue != nullptr, f->Settings.Ipc != 0) << "filter " << i + 1;
        }
        EXPECT_EQ(filters.at(0)->Settings.SrcIp, 0xC0A80709u);
        EXPECT_EQ(filters.at(0)->Settings.SrcPort, 4000);
        EXPECT_EQ(filters.at(1)->Settings.IpFrame, 1);
        EXPECT_EQ(filters.at(2)->Settings.Ipc, 2);
        EXPECT_TRUE(filters.at(3)->Settings == TSniffFilterSettings());
    }
}

// The setup program writes only its keys; the others stay, and the file reads back the same.
TEST(SniffSettings, SetupWriteKeepsOtherKeysAndReadsBack)
{
    QTemporaryDir dir;
    // Holds what a careless rewrite would lose: a comment, a key and a section that the settings
    // records do not know, and an EntryLen that differs from the default of 1000.
    const QString fn = writeIni(dir, "; sniffer settings\n[Log]\nMirvolaPath=/opt/m/\nEntryLen=77\n"
                                     "[Extra]\nKeep=yes\n");
    TSniffSettings s = DefaultSniffSettings(TSniffSettingsUser::Setup);
    s.AdapterIp = 0;
    // This and the next values differ from the sniffer's defaults (DumpFrame 1, Logging 0, AddLf
    // false, LogLevel lvInfo). A key that was not written would come back as its default and fail
    // the checks below.
    s.DumpFrame = 0;
    s.Logging = 1;
    s.AddLf = true;
    s.Log.LogPath = QStringLiteral("/var/log/zs/");
    s.Log.LogLevel = lvDebug;
    s.Log.ZipArchive = true;
    s.Log.EntryLen = 5; // not written by the setup program
    TSniffFilterSettings a;
    a.Protocol = 2;
    a.DestIp = 0xC0A80001;
    a.DestPort = 443;
    TSniffFilterSettings b;
    b.Protocol = 3;
    b.SrcIp = 0x0A000001;
    b.SrcPort = 53;
    b.Ipc = 1;
    b.IpFrame = 1;
    // The order in the list sets the section numbers: a becomes Filter_1 and b Filter_2.
    s.Filters = {a, b};
    s.NoOfFilters = 7; // the count written is the number of records
    QString err;
    ASSERT_TRUE(SaveSniffSettings(fn, s, &err)) << err.toStdString();

    // The raw text is checked first, because reading the file back could not show whether comments
    // and unknown keys survived.
    const QByteArray text = zeltest::readFile(fn);
    EXPECT_TRUE(text.contains("; sniffer settings"));
    EXPECT_TRUE(text.contains("MirvolaPath=/opt/m/"));
    EXPECT_TRUE(text.contains("EntryLen=77"));
    EXPECT_TRUE(text.contains("[Extra]\nKeep=yes"));
    EXPECT_TRUE(text.contains("NoOfFilters=2"));
    EXPECT_TRUE(text.contains("DestIp=192.168.0.1"));
    // DateTime was not in the file and is not a key of the setup program, so writing must not add
    // it.
    EXPECT_FALSE(text.contains("DateTime"));

    TSniffSettings r;
    // Read with the other program's defaults, as happens in use: setup writes and the sniffer
    // reads.
    ASSERT_TRUE(LoadSniffSettings(fn, r, TSniffSettingsUser::Sniffer));
    EXPECT_EQ(r.NoOfFilters, 2);
    EXPECT_EQ(r.DumpFrame, 0);
    EXPECT_EQ(r.Logging, 1);
    EXPECT_TRUE(r.AddLf);
    EXPECT_EQ(r.Log.LogPath, QStringLiteral("/var/log/zs/"));
    EXPECT_EQ(r.Log.LogLevel, lvDebug);
    EXPECT_TRUE(r.Log.ZipArchive);
    // The file's own 77 comes back, not the 5 set in the record before saving.
    EXPECT_EQ(r.Log.EntryLen, 77);
    ASSERT_EQ(r.Filters.size(), 2);
    EXPECT_EQ(r.Filters[0].Protocol, 2);
    EXPECT_EQ(r.Filters[0].DestIp, 0xC0A80001u);
    EXPECT_EQ(r.Filters[0].DestPort, 443);
    EXPECT_EQ(r.Filters[1].SrcIp, 0x0A000001u);
    EXPECT_EQ(r.Filters[1].SrcPort, 53);
    EXPECT_EQ(r.Filters[1].Ipc, 1);
    EXPECT_EQ(r.Filters[1].IpFrame, 1);

    // Python's configparser reads what was written.
    QByteArray out;
    // Only ";" starts a comment for this parser, and strict=False lets it accept repeated sections
    // or keys. A missing key raises an exception, which shows up as a nonzero exit code.
    const int rc =
        zeltest::runProgram(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"),
                             QStringLiteral(
                                 "import configparser,sys\n"
                                 "c=configparser.ConfigParser(comment_prefixes=(';',),strict=False)\n"
                                 "c.read(sys.argv[1])\n"
                                 "print(c['General']['NoOfFilters'],c['Filter_2']['SrcIp'],c['Log']['LogLevel'])"),
                             fn},
                            &out);
    EXPECT_EQ(rc, 0);
    // Count, second filter's source address and log level; lvDebug is stored as the number 4.
    EXPECT_EQ(out.trimmed(), QByteArray("2 10.0.0.1 4"));
}

TEST(SniffSettings, UnreadableFileIsKept)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("adir.ini"));
    // A directory under the file's name cannot be opened as a file even by root, whom permission
    // bits would not stop.
    ASSERT_TRUE(QDir().mkdir(fn));
    TSniffSettings s;
    QString err;
    EXPECT_FALSE(LoadSniffSettings(fn, s, TSniffSettingsUser::Sniffer, &err));
    EXPECT_FALSE(err.isEmpty());
    // A failed load leaves no filter at all, not the single open one that a missing file gives.
    EXPECT_EQ(s.Filters.size(), 0);
    // One record, so that the save has something to write; it must fail too and leave the
    // directory in place.
    s.Filters = {TSniffFilterSettings()};
    EXPECT_FALSE(SaveSniffSettings(fn, s, &err));
    EXPECT_TRUE(QFileInfo(fn).isDir());
}
