// Update launcher: the hand-off file, the start through pkexec (stubs record what they get),
// and the refusals of an unsafe updater or update address.
#include "core/cl_appdownloader.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zeltest::EnvVar;

// Masking with 07777 drops the file type and keeps the permission and special bits: a regular file
// of 0100600 yields 0600. A failed stat yields 0, which cannot match the expected 0600.
mode_t fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool isRoot()
{
    return geteuid() == 0;
}

bool installStub(const QString &name, const QString &target)
{
    // QFile::copy refuses to overwrite, so an existing target has to go first. The result is
    // ignored because the target may not exist yet.
    QFile::remove(target);
    return QFile::copy(zeltest::sourceDir() + "/tests/fixtures/stubs/" + name, target) &&
           ::chmod(QFile::encodeName(target).constData(), 0755) == 0;
}

// A temporary home, pkexec first on PATH, and an installation directory holding zelupd.
class UpdateLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tools.isValid());
        // The folders have to exist before the stubs are copied into them.
        ASSERT_TRUE(QDir().mkpath(binDir()));
        ASSERT_TRUE(QDir().mkpath(instDir()));
        ::chmod(QFile::encodeName(instDir()).constData(), 0755);
        ASSERT_TRUE(installStub("pkexec", binDir() + "/pkexec"));
        ASSERT_TRUE(installStub("zelupd", instDir() + "/zelupd"));
        // The stub folder goes in front of the existing PATH, so a search for pkexec finds the
        // stub before an installed one.
        m_path = std::make_unique<EnvVar>("PATH", (binDir() + ":" + qgetenv("PATH")).toUtf8());
        m_log = std::make_unique<EnvVar>("ZEL_STUB_LOG", stubLog().toUtf8());
    }
    void TearDown() override
    {
        m_log.reset();
        m_path.reset();
    }
    QString binDir() const { return m_tools.path() + "/bin"; }
    // Blanks and ";" in the path must reach the updater unchanged: no shell in between.
    QString instDir() const { return m_tools.path() + "/inst dir;1"; }
    QString updater() const { return instDir() + "/zelupd"; }
    QString stubLog() const { return m_tools.path() + "/stub.log"; }
    // Hidden files are listed too, so a hand-off file with a leading dot would also be noticed
    // where none may be left.
    QStringList handOffFiles() const { return QDir(m_home.path()).entryList({"*.xml"}, QDir::Files | QDir::Hidden); }

    std::unique_ptr<TAppDownloader> makeLauncher() const
    {
        // The launcher comes fully filled in with acceptable values; a test then changes just the
        // setting it is about. The negative window handle also shows that the sign survives into
        // the XML.
        auto d = std::make_unique<TAppDownloader>("Zelmora");
        d->SetUpdUrl("https://updates.example.invalid/zelmora/update.xml");
        d->SetCurrVersion("1.0.0.0");
        d->SetAppHwnd(-12345);
        d->SetAppSetup(true);
        d->SetAutoStart(true);
        d->SetUpdaterFn(updater());
        d->SetAppVerHint(false);
        d->SetFlags(0);
        return d;
    }

    zeltest::TempHome m_home;
    // Beside the test programs, so every folder above the updater belongs to root (a folder
    // below /tmp would fail the rule for /tmp itself).
    QTemporaryDir m_tools{zeltest::binDir() + "/../updtools-XXXXXX"};
    std::unique_ptr<EnvVar> m_path, m_log;
};

} // namespace

TEST_F(UpdateLauncher, HandOffFileHoldsNineValuesInOrder)
{
    auto d = makeLauncher();
    d->SetAppMonIdx(2);
    d->SetFlags(7);
    QDomDocument doc;
    // The XML is parsed instead of compared as text, so layout does not matter, while the loop
    // below still records the elements in document order.
    ASSERT_TRUE(doc.setContent(d->ConfigXml()));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), "downloader_config");
    QStringList names, texts;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        names << e.tagName();
        texts << e.text();
    }
    EXPECT_EQ(names, (QStringList{"appName", "updUrl", "currVersion", "appHwnd", "appSetup", "autoStart", "appVerHint",
                                  "appMonIdx", "flags"}));
    // Booleans are written as digits: appSetup true becomes "1" and appVerHint false becomes "0".
    EXPECT_EQ(texts, (QStringList{"Zelmora", "https://updates.example.invalid/zelmora/update.xml", "1.0.0.0", "-12345",
                                  "1", "1", "0", "2", "7"}));
    EXPECT_TRUE(d->ConfigXml().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // Written owner-only, also over a file that was readable by all; never through a link.
    const QString fn = m_home.file("handoff.xml");
    ASSERT_TRUE(zeltest::writeFile(fn, "old"));
    ::chmod(QFile::encodeName(fn).constData(), 0644);
    ASSERT_TRUE(d->WriteConfigXml(fn));
    EXPECT_EQ(fileMode(fn), 0600u);
    EXPECT_EQ(zeltest::readFile(fn), d->ConfigXml());
    const QString link = m_home.file("link.xml");
    // The link points to a file that does not exist. Writing through it would create that file, so
    // its absence is checked along with the refusal.
    ASSERT_TRUE(QFile::link(m_home.file("elsewhere.xml"), link));
    EXPECT_FALSE(d->WriteConfigXml(link));
    EXPECT_FALSE(QFileInfo::exists(m_home.file("elsewhere.xml")));
}

TEST_F(UpdateLauncher, WithoutUpdaterNothingIsWrittenOrStarted)
{
    auto d = makeLauncher();
    d->SetUpdaterFn(instDir() + "/missing-zelupd");
    EXPECT_FALSE(d->UpdaterExists());
    EXPECT_FALSE(d->Start(1));
    // An empty name shows that Start gave up before it chose a hand-off file.
    EXPECT_TRUE(d->ConfigFileName.isEmpty());
    EXPECT_TRUE(handOffFiles().isEmpty());
    // The condition never holds, so this simply waits 300 ms, giving a process started by mistake
    // time to write its log.
    zeltest::waitFor([] { return false; }, 300);
    EXPECT_FALSE(QFileInfo::exists(stubLog()));
}

TEST_F(UpdateLauncher, StartHandsAPrivateFileToTheUpdaterThroughPkexec)
{
    if (!isRoot())
        GTEST_SKIP() << "the updater must be owned by root";
    auto d = makeLauncher();
    ASSERT_TRUE(d->UpdaterExists());
    // The argument of Start ends up as the monitor index, both in the launcher and in the
    // appMonIdx element of the file.
    ASSERT_TRUE(d->Start(2));
    EXPECT_GT(d->ProcessId, 0);
    const QString first = d->ConfigFileName;
    // The end marker tells that the updater stub has finished, so the log is complete before it is
    // split into lines.
    ASSERT_TRUE(zeltest::waitFor([&] { return zeltest::readFile(stubLog()).contains("end-of-updater"); }, 20000));
    const QByteArray log = zeltest::readFile(stubLog());
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_GE(lines.size(), 3);
    // The stubs put each argument in its own brackets. The updater path with its blank and ";"
    // must therefore stand in one pair; a shell in between would have split it.
    EXPECT_EQ(QString::fromUtf8(lines[0]), QStringLiteral("pkexec [%1] [-f] [%2]").arg(updater(), first));
    EXPECT_EQ(QString::fromUtf8(lines[1]), QStringLiteral("zelupd [-f] [%1]").arg(first));
    EXPECT_TRUE(log.contains("<appMonIdx>2</appMonIdx>")) << log.constData();
    EXPECT_EQ(d->AppMonIdx, 2);

    // In the home directory, owner-only, under a name that cannot be guessed in advance.
    const QFileInfo fi(first);
    EXPECT_EQ(fi.absolutePath(), QFileInfo(m_home.path()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression("^\\d+_[A-Za-z0-9]{6}\\.xml$").match(fi.fileName()).hasMatch())
        << fi.fileName().toStdString();
    EXPECT_EQ(fileMode(first), 0600u);

    // Each start writes a new file; the launcher removes the last one when it goes.
    ASSERT_TRUE(d->Start(1));
    const QString second = d->ConfigFileName;
    EXPECT_NE(second, first);
    // Both runs append to the same log, so the second is finished when the marker occurs twice.
    // Waiting also matters for the next step: destroying the launcher deletes the file that the
    // second updater is given.
    ASSERT_TRUE(zeltest::waitFor([&] { return zeltest::readFile(stubLog()).count("end-of-updater") == 2; }, 20000));
    d.reset();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QFileInfo::exists(first));
}

TEST_F(UpdateLauncher, UnsafeUpdaterOrAddressIsRefused)
{
    if (!isRoot())
        GTEST_SKIP() << "needs files owned by root and by another user";
    const QByteArray upd = QFile::encodeName(updater());
    const QByteArray inst = QFile::encodeName(instDir());
    // Each case breaks one rule with spoil and undoes it with repair, so the next case starts from
    // a good state and can only be refused for its own reason.
    struct Case {
        const char *what;
        std::function<void()> spoil;
        std::function<void()> repair;
        QString url;
    };
    const QString good = "https://updates.example.invalid/u.xml";
    const QString elsewhere = m_tools.path() + "/open";
    // The modes differ from 0755 by one write bit: 0757 adds it for others, 0775 for the group.
    const QList<Case> cases{
        {"updater writable by others", [&] { ::chmod(upd, 0757); }, [&] { ::chmod(upd, 0755); }, good},
        {"updater writable by the group", [&] { ::chmod(upd, 0775); }, [&] { ::chmod(upd, 0755); }, good},
        {"updater owned by another user", [&] { (void)::chown(upd, 65534, 65534); }, [&] { (void)::chown(upd, 0, 0); },
         good},
        {"directory writable by others", [&] { ::chmod(inst, 0777); }, [&] { ::chmod(inst, 0755); }, good},
        {"folder above owned by another user",
         [&] { (void)::chown(QFile::encodeName(m_tools.path()).constData(), 65534, 65534); },
         [&] { (void)::chown(QFile::encodeName(m_tools.path()).constData(), 0, 0); }, good},
        {"link to an updater in an open directory",
         [&] {
             QDir().mkpath(elsewhere);
             ::chmod(QFile::encodeName(elsewhere).constData(), 0777);
             // The linked updater itself is an ordinary copy with mode 0755; only the folder
             // holding it is open to all. The refusal thus requires following the link and
             // checking the place it leads to.
             installStub("zelupd", elsewhere + "/zelupd");
             // A link cannot be created over an existing name, so the installed updater is removed
             // first.
             QFile::remove(updater());
             QFile::link(elsewhere + "/zelupd", updater());
         },
         [&] {
             QFile::remove(updater());
             installStub("zelupd", updater());
         },
         good},
        {"plain http address", [] {}, [] {}, "http://updates.example.invalid/u.xml"},
        {"address without host", [] {}, [] {}, "https:///u.xml"},
        {"empty address", [] {}, [] {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto d = makeLauncher();
        d->SetUpdUrl(c.url);
        c.spoil();
        // The updater is found in each case, so the refusal that follows does not come from a
        // missing file.
        EXPECT_TRUE(d->UpdaterExists());
        EXPECT_FALSE(d->Start(1));
        EXPECT_EQ(d->ProcessId, 0);
        EXPECT_TRUE(handOffFiles().isEmpty());
        c.repair();
    }
    zeltest::waitFor([] { return false; }, 300);
    // This has to be checked before the final start, which is meant to run the stubs and may
    // create the log.
    EXPECT_FALSE(QFileInfo::exists(stubLog()));
    // Repaired, the same set-up starts.
    auto d = makeLauncher();
    // The successful start is the counter-check: the set-up is acceptable once repaired, so the
    // refusals above came from the spoiled states and addresses.
    EXPECT_TRUE(d->Start(1));
}
