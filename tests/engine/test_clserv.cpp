// The client/server settings file "ZelClSvr_<n>.ini", the per-instance names and directories,
// the sequence list file and the client records.
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "engine/gen_datadefs_clserv.h"
#include "tests/common/testutil.h"
#include "tests/core/test_records_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

using recordtest::fixture;
using recordtest::pyRead;

// Asks the system's stat program for the permission bits and returns them as octal digits, so a
// file readable and writable by its owner alone gives "600". trimmed() takes off the line end that
// stat prints. The result of runProgram is not looked at: a failed call shows up as a text that
// does not match the expected digits.
QString mode(const QString &file)
{
    QByteArray out;
    zeltest::runProgram(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), file}, &out);
    return QString::fromLatin1(out).trimmed();
}

// Fixture for the tests of this file. The settings live in globals, so SetUp puts them into one
// known state, a server (ProgramKind 2) of instance 7 with its paths worked out afresh, and
// TearDown takes it back so that the next test in the process does not inherit it. The expected
// names ending in _7 and the port 50007 below all come from this instance number.
class ClSvrTest : public recordtest::ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        ConfigDir.clear();
        ClSvrSettings.ProgramKind = 2;
        setInstance(7);
        // Whatever was logged during the set-up is dropped here, before the test body starts.
        ClearLogQueue();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the client/server definitions first, the base
        // fixture last.
        DoneClSvrDefs();
        ClSvrSettings.ProgramKind = 0;
        ConfigTest::TearDown();
    }
    // Moves the program-wide settings to instance n. The number has to be set before
    // InitClSvrDefs, which builds it into the file and directory names, and ConfigDir is emptied
    // first so that it is derived anew and not taken over from the previous call. A test may call
    // it again in mid-run, as the names test does with 8.
    void setInstance(qint32 n)
    {
        SetInstanceNo(n);
        ConfigDir.clear();
        InitClSvrDefs();
    }
    // Every key of the written file, "Section/Key=value", in file order.
    QStringList fileKeys(const QString &fn)
    {
        // The Python reader delivers an array of sections, each a pair of name and entries, and
        // each entry again a pair of key and value; hence the at(0) and at(1) at both levels. A
        // value is appended as it is, so it may contain further equals signs, and whoever needs
        // the key alone must cut at the first one.
        QStringList out;
        for (const QJsonValue &sec : pyRead(QStringLiteral("ini"), fn).array())
            for (const QJsonValue &kv : sec.toArray().at(1).toArray())
                out << sec.toArray().at(0).toString() + QLatin1Char('/') + kv.toArray().at(0).toString() +
                           QLatin1Char('=') + kv.toArray().at(1).toString();
        return out;
    }
};

TEST_F(ClSvrTest, InstanceNamesAndDirectories)
{
    // The expected base directory is put together by hand from the test's home directory, so
    // ConfigDir is compared with something other than itself. It ends in a slash, as do the
    // directories below, which lets file names be appended directly.
    const QString cfg = home.path() + QStringLiteral("/Karvento/") + ProgramProfile().ProgramName + QLatin1Char('/');
    EXPECT_EQ(ConfigDir, cfg);
    EXPECT_EQ(ClSvrSettings.ClSvrIniFile, cfg + "ZelClSvr_7.ini");
    EXPECT_EQ(ClSvrSettings.SeqListDefault, cfg + "seqlist_7.xml");
    EXPECT_EQ(ClSvrSettings.MsgListDefault, cfg + "msglist_7.xml");
    EXPECT_EQ(ClSvrSettings.AutoListDefault, cfg + "autolist_7.xml");
    EXPECT_EQ(ClSvrSettings.UrlListDefault, cfg + "urllist_7.xml");
    EXPECT_EQ(ClSvrSettings.ClSvrProcFile, cfg + "ClSvrProcs_7.xml");
    EXPECT_EQ(LogFilterFile, cfg + "logfltlist_7.xml");
    EXPECT_EQ(LogIniFile, cfg + "log_7.ini");
    const QStringList perInstance = {ClSvrSettings.RecordDir,     ClSvrSettings.HttpDocsDir,
                                     ClSvrSettings.HttpUploadDir, ClSvrSettings.HttpResultDir,
                                     ClSvrSettings.ProcessorDir,  DefaultLogDir};
    EXPECT_EQ(perInstance, QStringList({cfg + "Record_7/", cfg + "HTTPDocs_7/", cfg + "HTTP_Upload_7/",
                                        cfg + "HTTP_Result_7/", cfg + "DataProc_7/", cfg + "Log_7/"}));
    // These three directories carry no instance number, so instances running side by side use the
    // same ones.
    const QStringList shared = {ClSvrSettings.FtpDir, ClSvrSettings.MsgDllDir, ClSvrSettings.HttpDir};
    EXPECT_EQ(shared, QStringList({cfg + "FTP/", cfg + "MsgDLL/", cfg + "HTTP/"}));
    // InitClSvrDefs must have created the directories and not merely named them.
    for (const QString &d : perInstance + shared)
        EXPECT_TRUE(QFileInfo(d).isDir()) << d.toStdString();

    // A second instance: its own files and directories, the shared ones in common.
    setInstance(8);
    EXPECT_EQ(ClSvrSettings.ClSvrIniFile, cfg + "ZelClSvr_8.ini");
    EXPECT_EQ(ClSvrSettings.RecordDir, cfg + "Record_8/");
    EXPECT_EQ(ClSvrSettings.ProcessorDir, cfg + "DataProc_8/");
    EXPECT_EQ(ClSvrSettings.FtpDir, cfg + "FTP/");
    EXPECT_TRUE(QFileInfo(cfg + "HTTPDocs_8/").isDir());
    // Switching to instance 8 leaves the directories of instance 7 on disk.
    EXPECT_TRUE(QFileInfo(cfg + "HTTPDocs_7/").isDir());
}

TEST_F(ClSvrTest, MissingFileGivesTheDefaults)
{
    // The server goes first and the client second, with no InitClSvrDefs in between, so the names
    // that depend on the kind must be settled while reading. The second pass also starts with
    // "Zel-Server_7" left in Name by the first and still has to end with "Zel-Client_7": a missing
    // key gives the default, not the value held before.
    for (qint32 kind : {2, 1}) {
        ClSvrSettings.ProgramKind = kind;
        const bool client = kind == 1;
        SCOPED_TRACE(client ? "client" : "server");
        ASSERT_TRUE(ReadClSvrSettings());
        EXPECT_EQ(ClSvrSettings.IpAddr, 2130706433);
        // The default port is 50000 plus the instance number, here 50000 + 7.
        EXPECT_EQ(ClSvrSettings.IpPort, 50007);
        EXPECT_EQ(ClSvrSettings.IpProtocol, protTcp);
        EXPECT_EQ(ClSvrSettings.McastIp, -536870912);
        EXPECT_EQ(ClSvrSettings.AytTime, 5000);
        EXPECT_TRUE(ClSvrSettings.AytHex);
        EXPECT_TRUE(ClSvrSettings.ManuText);
        EXPECT_TRUE(ClSvrSettings.Manu_MsgMode);
        EXPECT_EQ(ClSvrSettings.Manu_PckLen, 7936);
        EXPECT_EQ(ClSvrSettings.Manu_FilePdelay, 1000);
        EXPECT_EQ(ClSvrSettings.Manu_CommLine, "/*");
        EXPECT_TRUE(ClSvrSettings.Manu_EmptyLine);
        EXPECT_EQ(ClSvrSettings.FtpPort, 21);
        EXPECT_EQ(ClSvrSettings.FileManager, "nautilus");
        EXPECT_EQ(ClSvrSettings.Name, client ? "Zel-Client_7" : "Zel-Server_7");
        EXPECT_EQ(ClSvrSettings.IpcClientId, client ? "Zel_Client_IPC_7" : "Zel_Server_IPC_7");
        EXPECT_EQ(ClSvrSettings.IpcSenderId, "IPC_Sender_7");
        EXPECT_EQ(MsgListFileName, ClSvrSettings.MsgListDefault);
        EXPECT_EQ(ClSvrSettings.SeqListFn, ClSvrSettings.SeqListDefault);
        EXPECT_EQ(ClSvrSettings.AutoListFn, ClSvrSettings.AutoListDefault);
        EXPECT_EQ(ClSvrSettings.UrlListFn, ClSvrSettings.UrlListDefault);
        // RecordDirSetting is the value that can be set in the file, RecordDir the directory of
        // the instance; without a file the first falls back to the second. HttpDocDir and
        // HttpDocsDir are related in the same way.
        EXPECT_EQ(ClSvrSettings.RecordDirSetting, ClSvrSettings.RecordDir);
        EXPECT_EQ(ClSvrSettings.HttpDocDir, ClSvrSettings.HttpDocsDir);
        EXPECT_TRUE(ClSvrSettings.ProcTestMsg);
        EXPECT_EQ(RecordingProps.Sec, 30);
        EXPECT_EQ(RecordingProps.Size, 100);
        EXPECT_TRUE(RecordingProps.In);
        EXPECT_TRUE(RecordingProps.Raw);
        EXPECT_TRUE(ClSvrSettings.PauseMsgLast);
        EXPECT_EQ(ClSvrSettings.PauseMsgInterval, 1000);
        EXPECT_EQ(MsgLibPath, GetExeDir());
        EXPECT_FALSE(QFileInfo::exists(ClSvrSettings.ClSvrIniFile)); // reading creates nothing
    }
}

// Every value written reads back to itself: a file written after reading is identical, and
// Python reads the keys in the writer's order with the values given.
TEST_F(ClSvrTest, WriteReadRoundTripInWriterOrder)
{
    // Reading without a file first gives the settings their defaults, so the ones not assigned
    // below also have known values when the file is written.
    ASSERT_TRUE(ReadClSvrSettings());
    ClSvrSettings.IpAddr = static_cast<qint32>(0xC0A80001u); // 192.168.0.1: first octet >= 128 is negative
    ClSvrSettings.IpPort = 65535;
    ClSvrSettings.Bind = true;
    ClSvrSettings.IpProtocol = protIpc;
    ClSvrSettings.McastIp = std::numeric_limits<qint32>::min();
    // Holds the characters that mean something in an INI file (equals sign, semicolon, hash,
    // brackets) along with percent signs and non-ASCII letters; all must come back as plain text.
    ClSvrSettings.AytMsg = QString::fromUtf8("Grüße 中文 = ; # [x] %s %(a)");
    ClSvrSettings.AytTime = std::numeric_limits<qint32>::max();
    ClSvrSettings.IpcDatTime = -1;
    // Blanks at both ends belong to the value, so neither the writer nor the reader may trim it.
    ClSvrSettings.ManuMsg = QStringLiteral("  blanks kept  ");
    ClSvrSettings.Manu_FileNameTxt = QString::fromUtf8("/tmp/dätei.txt");
    ClSvrSettings.Manu_PckLen = 1;
    ClSvrSettings.SeqLoop = std::numeric_limits<qint32>::min();
    ClSvrSettings.Name = QStringLiteral("My Server");
    ClSvrSettings.FtpUser = QStringLiteral("user");
    ClSvrSettings.FtpPw = QStringLiteral("pa=ss;word");
    ClSvrSettings.IpcSenderActive = true;
    ClSvrSettings.ProcTestMsg = false;
    ClSvrSettings.ProcTestParamTxt = QStringLiteral("a=b");
    RecordingProps.Limit = rlSize;
    RecordingProps.Size = 4096;
    RecordingProps.Raw = false;
    ClSvrSettings.IniTab = 3;
    ClSvrSettings.HttpDocDir = QStringLiteral("/srv/docs/");
    // The list file has to exist before the settings are read back: a name whose file is missing
    // is replaced by the default, as HandWrittenFileKeepsUnknownLines shows.
    const QString msgList = ConfigDir + "mymsgs.xml";
    zeltest::writeFile(msgList, "<messagelist/>");
    MsgListFileName = msgList;
    ASSERT_TRUE(WriteClSvrSettings());
    // Kept for the comparison at the end, where the second writing must give the same text.
    const QByteArray first = zeltest::readFile(ClSvrSettings.ClSvrIniFile);

    const QStringList keys = fileKeys(ClSvrSettings.ClSvrIniFile);
    QStringList names;
    // Cuts at the first equals sign only, so "General/FtpPw=pa=ss;word" gives "General/FtpPw".
    for (const QString &k : keys)
        names << k.section(QLatin1Char('='), 0, 0);
    const QStringList head = {"General/IpAddr", "General/IpPort", "General/Bind", "General/IpProtocol"};
    EXPECT_EQ(names.mid(0, 4), head);
    // The two keys must be direct neighbours. If both were missing the check would still fail, as
    // -1 + 1 is 0 and not -1.
    EXPECT_EQ(names.indexOf("General/FileManager") + 1, names.indexOf("General/Datarate"));
    EXPECT_EQ(names.indexOf("General/UrlListFn") + 1, names.indexOf("General/AutoListFn"));
    EXPECT_EQ(names.last(), "Recording/Raw");
    // The complete number of keys the writer puts into a new file. A setting added to or taken
    // from the writer changes it here and in TextsWithLineBreaksSurviveARestart.
    EXPECT_EQ(names.size(), 91);
    // A new file gets the text send file under Manu_FileNameTxt only; the old key is read but not
    // created.
    EXPECT_FALSE(names.contains("General/Manu_FileName"));
    EXPECT_TRUE(keys.contains("General/IpAddr=-1062731775"));
    EXPECT_TRUE(keys.contains("General/McastIp=-2147483648"));
    // Enumerations are stored as their numbers, protIpc as 6 and rlSize as 2 further down.
    // Renumbering them would change the meaning of settings files that already exist.
    EXPECT_TRUE(keys.contains("General/IpProtocol=6"));
    EXPECT_TRUE(keys.contains(QString::fromUtf8("General/AytMsg=Grüße 中文 = ; # [x] %s %(a)")));
    EXPECT_TRUE(keys.contains("General/FtpPw=pa=ss;word"));
    EXPECT_TRUE(keys.contains("ProcTest/Msg=0"));
    EXPECT_TRUE(keys.contains("Recording/Limit=2"));
    EXPECT_TRUE(keys.contains("General/MsgListFn=" + msgList));

    // Scramble the globals, read, and write again: the same file.
    ClSvrSettings.AytMsg.clear();
    ClSvrSettings.IpAddr = 0;
    ClSvrSettings.FtpPw.clear();
    // A default-constructed value takes the place of the changed one, so Limit and Size can get
    // back to rlSize and 4096 only through the file.
    RecordingProps = TRecordingProps();
    ClSvrSettings.IpProtocol = protUdp;
    ASSERT_TRUE(ReadClSvrSettings());
    EXPECT_EQ(ClSvrSettings.IpAddr, static_cast<qint32>(0xC0A80001u));
    EXPECT_EQ(ClSvrSettings.IpProtocol, protIpc);
    EXPECT_EQ(ClSvrSettings.AytMsg, QString::fromUtf8("Grüße 中文 = ; # [x] %s %(a)"));
    EXPECT_EQ(ClSvrSettings.ManuMsg, "  blanks kept  ");
    EXPECT_EQ(ClSvrSettings.FtpPw, "pa=ss;word");
    EXPECT_EQ(ClSvrSettings.SeqLoop, std::numeric_limits<qint32>::min());
    EXPECT_EQ(RecordingProps.Limit, rlSize);
    EXPECT_EQ(RecordingProps.Size, 4096);
    EXPECT_EQ(MsgListFileName, msgList);
    ASSERT_TRUE(WriteClSvrSettings());
    EXPECT_EQ(QString::fromUtf8(zeltest::readFile(ClSvrSettings.ClSvrIniFile)).toStdString(),
              QString::fromUtf8(first).toStdString());
}

// Texts with line breaks come back as they were after a restart, each in one line of the
// file, so a text can never add keys or sections of its own; files without the mark (older
// ones, hand-written ones) read as they stand.
TEST_F(ClSvrTest, TextsWithLineBreaksSurviveARestart)
{
    // Each text tries one way in which the escaping could go wrong: the different line ends, a
    // break alone, lines that look like sections and keys, a typed backslash-n next to a real
    // break, a backslash at the very end, and the empty text. A text that itself begins with the
    // mark \esc: needs escaping even without a line break, or reading would take the mark for the
    // writer's own and drop it.
    const QString texts[] = {
        QStringLiteral("line 1\r\nline 2\nline 3\r"),
        QStringLiteral("\n"),
        QStringLiteral("x\n[Recording]\nActive=1\nIpcAct=1"),
        QStringLiteral("C:\\new\\path\nand a \\n that is typed"),
        QStringLiteral("\\esc:starts with the mark"),
        QStringLiteral("\\esc:"),
        QStringLiteral("trailing backslash\n\\"),
        QStringLiteral("no break, \\n typed"),
        QString(),
    };
    // Pointers to the fields, so that each text passes through all six of them in one round of
    // writing and reading.
    QString *vars[] = {&ClSvrSettings.ManuMsg,          &ClSvrSettings.AytMsg,
                       &ClSvrSettings.IpcDatMsg,        &ClSvrSettings.ProcTestMsgTxt,
                       &ClSvrSettings.ProcTestParamTxt, &ClSvrSettings.ProcTestInitParamTxt};
    for (const QString &t : texts) {
        for (QString *v : vars)
            *v = t;
        ASSERT_TRUE(WriteClSvrSettings());
        // Emptied before reading, so that a value found afterwards can only come from the file.
        for (QString *v : vars)
            v->clear();
        // The third text contains "[Recording]" and "Active=1" as lines of their own. If they
        // reached the file as real lines, reading would switch Active on, or the number of keys
        // would differ from 91; both are checked below.
        RecordingProps.Active = false;
        ASSERT_TRUE(ReadClSvrSettings());
        for (QString *v : vars)
            EXPECT_EQ(v->toStdString(), t.toStdString());
        const QStringList keys = fileKeys(ClSvrSettings.ClSvrIniFile);
        EXPECT_EQ(keys.size(), 91) << t.toStdString();
        EXPECT_FALSE(RecordingProps.Active);
    }
    // A value without line breaks is stored as it stands.
    ClSvrSettings.ManuMsg = QStringLiteral("plain \\n text");
    ASSERT_TRUE(WriteClSvrSettings());
    EXPECT_TRUE(fileKeys(ClSvrSettings.ClSvrIniFile).contains(QStringLiteral("General/ManuMsg=plain \\n text")));
    // Here the break is real: the file gets the mark and then the break as backslash and n, in a
    // single line reading ManuMsg=\esc:a\nb.
    ClSvrSettings.ManuMsg = QStringLiteral("a\nb");
    ASSERT_TRUE(WriteClSvrSettings());
    EXPECT_TRUE(fileKeys(ClSvrSettings.ClSvrIniFile).contains(QStringLiteral("General/ManuMsg=\\esc:a\\nb")));

    // An older file: backslashes are the text's own.
    zeltest::writeFile(ClSvrSettings.ClSvrIniFile, "[General]\nManuMsg=C:\\new\\table\nAytMsg=\\esc:x\\ty\\\\z\\n\n");
    ASSERT_TRUE(ReadClSvrSettings());
    EXPECT_EQ(ClSvrSettings.ManuMsg, QStringLiteral("C:\\new\\table"));
    EXPECT_EQ(ClSvrSettings.AytMsg, QStringLiteral("x\\ty\\z\n"));
}

// A file that exists but cannot be read gives nothing: every setting keeps its value, and
// neither MsgLibPath nor the IPC flags are reset.
TEST_F(ClSvrTest, UnreadableFileChangesNothing)
{
    QDir().mkpath(ClSvrSettings.ClSvrIniFile); // a directory in the file's place cannot be read
    // The values set here differ from what a successful read would leave: the port would be 50007,
    // MsgLibPath the program's directory, and the three IPC flags off. A reader that reset
    // anything before noticing the failure would therefore be caught.
    MsgLibPath = QStringLiteral("/opt/zel/");
    ClSvrSettings.IpcAct = ClSvrSettings.IpcAutoConn = ClSvrSettings.IpcLogAyt = true;
    ClSvrSettings.AytMsg = QStringLiteral("kept");
    ClSvrSettings.IpPort = 1234;
    ClSvrSettings.Name = QStringLiteral("mine");
    // Unlike a missing file, which counts as success and gives the defaults, a file that is there
    // but cannot be read is reported as a failure.
    EXPECT_FALSE(ReadClSvrSettings());
    EXPECT_EQ(MsgLibPath, QStringLiteral("/opt/zel/"));
    EXPECT_TRUE(ClSvrSettings.IpcAct);
    EXPECT_TRUE(ClSvrSettings.IpcAutoConn);
    EXPECT_TRUE(ClSvrSettings.IpcLogAyt);
    EXPECT_EQ(ClSvrSettings.AytMsg, QStringLiteral("kept"));
    EXPECT_EQ(ClSvrSettings.IpPort, 1234);
    EXPECT_EQ(ClSvrSettings.Name, QStringLiteral("mine"));
    EXPECT_TRUE(logText().contains("read client/server settings failed")) << logText().toStdString();
    EXPECT_FALSE(WriteClSvrSettings()); // and it is never replaced
    EXPECT_TRUE(QFileInfo(ClSvrSettings.ClSvrIniFile).isDir());
    QDir(ClSvrSettings.ClSvrIniFile).removeRecursively();
}

// The file holds the FTP password: created owner-only, kept so on every rewrite, and no value
// of it reaches the log, also when writing fails.
TEST_F(ClSvrTest, SettingsFileStaysOwnerOnlyAndSecretsAreNotLogged)
{
    ClSvrSettings.FtpPw = QStringLiteral("t0p-s3cret");
    ASSERT_TRUE(WriteClSvrSettings());
    EXPECT_EQ(mode(ClSvrSettings.ClSvrIniFile), "600");
    // The file is opened up to group and others by hand, so that the next writing has something to
    // narrow again.
    QFile::setPermissions(ClSvrSettings.ClSvrIniFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Makes sure the change took effect; without it the check for "600" after the next writing
    // would prove nothing.
    EXPECT_EQ(mode(ClSvrSettings.ClSvrIniFile), "644");
    ASSERT_TRUE(ReadClSvrSettings());
    ASSERT_TRUE(WriteClSvrSettings());
    EXPECT_EQ(mode(ClSvrSettings.ClSvrIniFile), "600");

    // A file that cannot be written (its directory is a plain file) fails, logged.
    const QString good = ClSvrSettings.ClSvrIniFile;
    zeltest::writeFile(ConfigDir + "plain", "x");
    // A path that leads through a plain file cannot be opened by any user, so the failure also
    // occurs when the tests run as root, where taken-away permissions would not stop the writing.
    ClSvrSettings.ClSvrIniFile = ConfigDir + "plain/ZelClSvr_7.ini";
    EXPECT_FALSE(WriteClSvrSettings());
    // The real path is put back, as the settings are global and used again after this step.
    ClSvrSettings.ClSvrIniFile = good;
    const QString log = logText();
    EXPECT_TRUE(log.contains("write client/server settings failed")) << log.toStdString();
    // The password is looked for after a successful and a failed writing, since an error message
    // is the likeliest place for a value to slip into the log.
    EXPECT_FALSE(log.contains("t0p-s3cret"));
}

// Lines the program does not know stay where they are; an old "Manu_FileName" gives the text
// send file and is kept; IPC flags are off after reading; Booleans are true when they begin
// with "1"; junk numbers and missing list files give the defaults.
TEST_F(ClSvrTest, HandWrittenFileKeepsUnknownLines)
{
    // Only the name is made up here; the file is not created, so the MsgListFn line below points
    // at nothing.
    const QString missingList = ConfigDir + "gone.xml";
    // Nearly every line stands for one rule of the reader, checked in turn below, and the order of
    // the lines matters because the written file is later compared by position.
    const QByteArray text = "; comment at the top\n"
                            "[General]\n"
                            "IpPort=0\n"
                            "Manu_FileName=/old/path.txt\n"
                            "Unknown=keep me\n"
                            "IpcAct=1\n"
                            "IpcAutoConn=1\n"
                            "IpcLogAyt=1\n"
                            "AytHex=0\n"
                            "AytAct=1abc\n"
                            "AytText=true\n"
                            "ManuText=\n"
                            "AytTime=abc\n"
                            "IpProtocol=99\n"
                            "MsgListFn=" +
                            missingList.toUtf8() +
                            "\n"
                            "line without equals\n"
                            "[Foreign]\n"
                            "X=1\n";
    zeltest::writeFile(ClSvrSettings.ClSvrIniFile, text);
    ASSERT_TRUE(ReadClSvrSettings());
    // A port of 0 is not accepted as a value and gives the default of the instance.
    EXPECT_EQ(ClSvrSettings.IpPort, 50007);
    EXPECT_EQ(ClSvrSettings.Manu_FileNameTxt, "/old/path.txt");
    EXPECT_FALSE(ClSvrSettings.IpcAct);
    EXPECT_FALSE(ClSvrSettings.IpcAutoConn);
    EXPECT_FALSE(ClSvrSettings.IpcLogAyt);
    EXPECT_FALSE(ClSvrSettings.AytHex);
    // Only the first character of a Boolean counts: "1abc" is true, while "true" in the next but
    // one line is false.
    EXPECT_TRUE(ClSvrSettings.AytAct);
    EXPECT_FALSE(ClSvrSettings.AytText);
    EXPECT_TRUE(ClSvrSettings.ManuText); // empty value: default
    EXPECT_EQ(ClSvrSettings.AytTime, 5000);
    // 99 is not a known protocol, so the default is taken and not the bare number.
    EXPECT_EQ(ClSvrSettings.IpProtocol, protTcp);
    EXPECT_EQ(MsgListFileName, ClSvrSettings.MsgListDefault);

    ClSvrSettings.IpcAct = true; // switched on during the run
    ASSERT_TRUE(WriteClSvrSettings());
    const QString written = QString::fromUtf8(zeltest::readFile(ClSvrSettings.ClSvrIniFile));
    const QStringList lines = written.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), "; comment at the top");
    EXPECT_EQ(lines.value(1), "[General]");
    // A known key is rewritten in the line where it stood, with the value now in force, so
    // IpPort=0 has become IpPort=50007 in the same place.
    EXPECT_EQ(lines.value(2), "IpPort=50007");
    EXPECT_EQ(lines.value(3), "Manu_FileName=/old/path.txt");
    EXPECT_EQ(lines.value(4), "Unknown=keep me");
    // The writer stores the flag as it is at the moment, so it stays 1 in the file although
    // reading always switches it off again.
    EXPECT_EQ(lines.value(5), "IpcAct=1");
    EXPECT_TRUE(lines.contains("line without equals"));
    // The path taken from the old key is now also stored under the new one, while the old line
    // stays above.
    EXPECT_TRUE(lines.contains("Manu_FileNameTxt=/old/path.txt"));
    EXPECT_TRUE(lines.contains("MsgListFn=" + ClSvrSettings.MsgListDefault));
    EXPECT_TRUE(lines.contains("[Foreign]"));
    // [ProcTest] was not in the hand-written file; sections the writer has to add come after those
    // already there.
    EXPECT_LT(lines.indexOf("[Foreign]"), lines.indexOf("[ProcTest]"));
}

// ---- sequence list ------------------------------------------------------------------------

TEST_F(ClSvrTest, SequenceListFile)
{
    const QString fn = ClSvrSettings.SeqListDefault;
    QList<PMsgListEntry> seq;
    // Three entries that differ where it matters: the middle one is text with a line break and a
    // tab, which XML readers tend to alter, the others are hex digits; the pauses are 0, 100 and
    // the largest 32-bit number.
    for (int i = 0; i < 3; ++i) {
        auto *e = new TMsgListEntry;
        InitMsgListEntry(e);
        e->sName = QStringLiteral("step %1").arg(i);
        e->sData = i == 1 ? QStringLiteral("line\r\nnext\ttab") : QStringLiteral("0102FF");
        e->bText = i == 1;
        e->sInfo = QString::fromUtf8("ü %1").arg(i);
        e->iPause = i == 2 ? std::numeric_limits<qint32>::max() : i * 100;
        seq.append(e);
    }
    ASSERT_TRUE(WriteSeqListXml(fn, seq));
    const QJsonObject py = pyRead(QStringLiteral("xml"), fn).object();
    EXPECT_EQ(py.value("root").toString(), "sequencelist");
    ASSERT_EQ(py.value("records").toArray().size(), 3);
    EXPECT_EQ(py.value("records").toArray()[0].toArray().at(0).toString(), "seq_entry");
    // Copies of the entries themselves, not of the pointers, because ClearMsgEntries empties the
    // list before the file is read back.
    QList<TMsgListEntry> want;
    for (PMsgListEntry e : seq)
        want.append(*e);
    ClearMsgEntries(&seq);
    ASSERT_TRUE(ReadSeqListXml(fn, &seq));
    ASSERT_TRUE(ReadSeqListXml(fn, &seq)); // appends
    ASSERT_EQ(seq.size(), 6);
    // The list holds the same three entries twice, so number 4 is compared with want[1].
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(seq[i]->sName, want[i % 3].sName);
        EXPECT_EQ(seq[i]->sData, want[i % 3].sData);
        EXPECT_EQ(seq[i]->bText, want[i % 3].bText);
        EXPECT_EQ(seq[i]->sInfo, want[i % 3].sInfo);
        EXPECT_EQ(seq[i]->iPause, want[i % 3].iPause);
    }
    ClearMsgEntries(&seq);
    ASSERT_TRUE(WriteSeqListXml(fn, seq)); // an empty list: the root alone
    EXPECT_TRUE(pyRead(QStringLiteral("xml"), fn).object().value("records").toArray().isEmpty());

    // A message list is no sequence: refused like a damaged file, nothing read; junk fields keep
    // their initial values.
    EXPECT_FALSE(ReadSeqListXml(fixture(QStringLiteral("msglist_pretty.xml")), &seq));
    EXPECT_TRUE(seq.isEmpty());
    // The first entry has values out of range or not numeric, the second leaves most fields out. 2
    // counts as true but 256 does not, so being non-zero is not enough for a Boolean; bChecked is
    // in neither entry and keeps the true it was initialised with.
    zeltest::writeFile(fn, "<sequencelist><seq_entry><sName>a</sName><bText>256</bText><iPause>abc</iPause>"
                           "</seq_entry><seq_entry><bText>2</bText><bCat>1</bCat></seq_entry></sequencelist>");
    ASSERT_TRUE(ReadSeqListXml(fn, &seq));
    ASSERT_EQ(seq.size(), 2);
    EXPECT_FALSE(seq[0]->bText);
    EXPECT_EQ(seq[0]->iPause, 0);
    EXPECT_TRUE(seq[1]->bText);
    EXPECT_TRUE(seq[1]->bCat);
    EXPECT_TRUE(seq[1]->bChecked);
    ClearMsgEntries(&seq);
}

// ---- settings values ----------------------------------------------------------------------

// Two settings values of their own in one process, a client of instance 3 and a server of
// instance 4: each has its own names and defaults, writes its own file and reads back only
// what it wrote; the program-wide value (instance 7), its file and the globals it mirrors are
// left alone.
TEST_F(ClSvrTest, TwoValuesReadAndWriteTheirOwnFilesAndShareNothing)
{
    ASSERT_TRUE(ReadClSvrSettings());
    // Remembered before the two separate values are used, to show at the end that the globals
    // still hold the same.
    const QString wideMsgList = MsgListFileName;
    const TRecordingProps wideRecording = RecordingProps;
    const QString wideFile = ClSvrSettings.ClSvrIniFile;
    const QString listA = ConfigDir + "list_a.xml";
    const QString listB = ConfigDir + "list_b.xml";
    zeltest::writeFile(listA, "<messagelist/>");
    zeltest::writeFile(listB, "<messagelist/>");

    // What differs between the two values. Sec is neither the default 30 nor the same in both, so
    // a value that picked up the other's or the global recording settings would show.
    struct Case {
        qint32 Kind, No;
        const char *Name, *IpcId, *Text, *List;
        qint32 Sec;
    };
    const Case cases[] = {{1, 3, "Zel-Client_3", "Zel_Client_IPC_3", "client\nsays\nhi", "list_a.xml", 11},
                          {2, 4, "Zel-Server_4", "Zel_Server_IPC_4", "server text", "list_b.xml", 12}};
    // Both values exist side by side: the first loop fills them, then both are written, and only
    // then is either read back. Anything they shared would have been overwritten by the second
    // before the first is checked.
    TClSvrSettings values[2];
    for (int i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        TClSvrSettings &v = values[i];
        SCOPED_TRACE(c.Name);
        // Kind and number must be in place before InitClSvrDefs, which derives the names and
        // directories from what the value holds.
        v.ProgramKind = c.Kind;
        v.InstanceNo = c.No;
        InitClSvrDefs(v);
        const QString n = QString::number(c.No);
        EXPECT_EQ(v.ClSvrIniFile, ConfigDir + "ZelClSvr_" + n + ".ini");
        EXPECT_TRUE(QFileInfo(v.RecordDir).isDir());
        ASSERT_TRUE(ReadClSvrSettings(v)); // no file yet: the defaults of this value
        EXPECT_EQ(v.IpPort, 50000 + c.No);
        EXPECT_EQ(v.Name, c.Name);
        EXPECT_EQ(v.IpcClientId, c.IpcId);
        EXPECT_EQ(v.IpcSenderId, "IPC_Sender_" + n);
        // A value of its own carries the list name and the recording settings as members, where
        // the program-wide one is mirrored in globals.
        EXPECT_EQ(v.MsgListFileName, ConfigDir + "msglist_" + n + ".xml");
        EXPECT_EQ(v.SeqListFn, ConfigDir + "seqlist_" + n + ".xml");
        EXPECT_EQ(v.RecordDirSetting, ConfigDir + "Record_" + n + "/");
        EXPECT_EQ(v.HttpDocDir, ConfigDir + "HTTPDocs_" + n + "/");
        EXPECT_EQ(v.RecordingProps.Sec, 30);
        EXPECT_EQ(v.AytTime, 5000);
        v.AytMsg = QString::fromLatin1(c.Text);
        v.FtpPw = QString::fromLatin1(c.Name) + "-pw";
        v.MsgListFileName = ConfigDir + c.List;
        v.RecordingProps.Sec = c.Sec;
        v.IpcAct = true;
    }
    for (const TClSvrSettings &v : values)
        ASSERT_TRUE(WriteClSvrSettings(v));
    // The program-wide settings have only been read so far, so their file may not exist yet; if it
    // did, one of the two writings would have gone to the wrong place.
    EXPECT_FALSE(QFileInfo::exists(wideFile));

    for (int i = 0; i < 2; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(mode(values[i].ClSvrIniFile), "600");
        // A fresh value that knows only its kind and number, so the texts and the password
        // compared below must come out of the file.
        TClSvrSettings back;
        back.ProgramKind = c.Kind;
        back.InstanceNo = c.No;
        InitClSvrDefs(back);
        ASSERT_TRUE(ReadClSvrSettings(back));
        EXPECT_EQ(back.AytMsg, values[i].AytMsg);
        EXPECT_EQ(back.FtpPw, values[i].FtpPw);
        EXPECT_EQ(back.Name, c.Name);
        EXPECT_EQ(back.MsgListFileName, ConfigDir + c.List);
        EXPECT_EQ(back.RecordingProps.Sec, c.Sec);
        EXPECT_FALSE(back.IpcAct); // off after every read, as in the program's own
        EXPECT_TRUE(fileKeys(values[i].ClSvrIniFile).contains("General/Name=" + QString::fromLatin1(c.Name)));
    }
    // Confirms that the client's text really has line breaks, so the comparison above covered the
    // escaped form too.
    EXPECT_TRUE(values[0].AytMsg.contains(QLatin1Char('\n')));

    // Nothing of theirs reached the program-wide value or the globals it mirrors.
    EXPECT_EQ(ClSvrSettings.ClSvrIniFile, wideFile);
    EXPECT_EQ(ClSvrSettings.IpPort, 50007);
    EXPECT_EQ(ClSvrSettings.Name, "Zel-Server_7");
    EXPECT_TRUE(ClSvrSettings.AytMsg.isEmpty());
    EXPECT_TRUE(ClSvrSettings.FtpPw.isEmpty());
    EXPECT_EQ(MsgListFileName, wideMsgList);
    EXPECT_EQ(RecordingProps.Sec, wideRecording.Sec);
    EXPECT_EQ(ClSvrSettings.RecordingProps.Sec, wideRecording.Sec);
    // Now the file of instance 7 is written as well, and the server's file is read again to see
    // that it was not touched by that.
    ASSERT_TRUE(WriteClSvrSettings());
    ASSERT_TRUE(ReadClSvrSettings(values[1])); // the server's value once more: still its own
    EXPECT_EQ(values[1].AytMsg, "server text");
}

// ---- client records -----------------------------------------------------------------------

TEST_F(ClSvrTest, ClientRecordsResetAndOutliveTheList)
{
    // Null pointers are accepted by both functions and do nothing that the test could trip over.
    InitClientListEntry(nullptr);
    FreeClientListEntry(nullptr);
    ResetClientSequences(4); // empty list
    auto *held = new TClientListEntry;
    InitClientListEntry(held);
    EXPECT_EQ(held->SeqIdx, -1);
    EXPECT_EQ(held->ClientId, 0);
    EXPECT_FALSE(held->bChecked);
    // Puts the record into the middle of a sequence with an acknowledged automatic response, so
    // that the reset has something to clear. The second record stays as initialised and must end
    // up in the same state.
    held->SeqIdx = 3;
    held->AutoResp.bAckn = true;
    held->AutoResp.AcknTime = QDateTime::currentDateTime();
    held->SeqTime = QDateTime::currentDateTime();
    ClientList.Add(held);
    auto *other = new TClientListEntry;
    InitClientListEntry(other);
    ClientList.Add(other);
    ResetClientSequences(4);
    for (PClientListEntry e : {held, other}) {
        EXPECT_EQ(e->SeqIdx, -1);
        EXPECT_FALSE(e->AutoResp.bAckn);
        EXPECT_FALSE(e->AutoResp.AcknTime.isValid());
        EXPECT_FALSE(e->SeqTime.isValid());
        // The argument of ResetClientSequences is the number of loops given to each record in the
        // list.
        EXPECT_EQ(e->SeqLoops, 4);
    }
    // A queue on another thread holds a reference: clearing the list leaves the record valid
    // for that holder until it lets go.
    AddRefClientListEntry(held);
    ClearClientList();
    EXPECT_EQ(ClientList.Count(), 0);
    held->AutoResp.bAckn = true; // e.g. the automatic-response thread marking it
    // The list has given up its reference, and the one taken above is what remains.
    EXPECT_EQ(held->RefCount.load(), 1);
    // Copying a record takes its fields along, here the acknowledgement mark. The copy has a count
    // of its own and is a local variable, so it ends with the test and is not released like held.
    TClientListEntry copy = *held;
    EXPECT_EQ(copy.RefCount.load(), 1);
    EXPECT_TRUE(copy.AutoResp.bAckn);
    // Gives up the last reference; held must not be used after this line.
    ReleaseClientListEntry(held);
}

} // namespace
