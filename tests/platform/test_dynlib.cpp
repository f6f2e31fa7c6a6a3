// TDynLib on a small library built for the tests.
#include "platform/DynLib.h"
#include "platform/TrustedFile.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fixtureLib()
{
    return zeltest::fixtureDir() + "/libzelfix_dynlib.so";
}

// zelfix_count counts its own calls in a variable of the library, which lets the test tell a
// library that stayed mapped from one that was loaded again.
TEST(DynLib, LoadLookUpAndUnload)
{
    ASSERT_TRUE(QFile::exists(fixtureLib())) << fixtureLib().toStdString();
    TDynLib lib;
    EXPECT_FALSE(lib.Loaded());
    ASSERT_TRUE(lib.Load(fixtureLib())) << lib.LastError().toStdString();
    EXPECT_TRUE(lib.LastError().isEmpty());
    // The type given to Resolve must match the real C signature; nothing checks it when the
    // function is called.
    auto add = lib.Resolve<int (*)(int, int)>("zelfix_add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 40), 42);
    auto count = lib.Resolve<int (*)()>("zelfix_count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(), 2);

    // an unknown entry point gives nullptr and the loader's text
    EXPECT_EQ(lib.Symbol(QString("no_such_entry")), nullptr);
    EXPECT_TRUE(lib.LastError().contains("no_such_entry")) << lib.LastError().toStdString();

    // Only the first Unload has something to release. The second returns false, and a look-up in
    // between gives nullptr.
    EXPECT_TRUE(lib.Unload());
    EXPECT_FALSE(lib.Loaded());
    EXPECT_EQ(lib.Symbol("zelfix_add"), nullptr);
    EXPECT_FALSE(lib.Unload());

    // a fresh load starts with fresh library state: the unload really happened
    {
        // Two calls were made before the unload, so a library that had stayed mapped would return
        // 3 here instead of 1.
        TDynLib again(fixtureLib());
        ASSERT_TRUE(again.Loaded());
        EXPECT_EQ(again.Resolve<int (*)()>("zelfix_count")(), 1);
        // The move hands the loaded library over and leaves the source empty. The 2 below shows
        // that it was neither loaded again nor unloaded on the way.
        TDynLib moved(std::move(again));
        EXPECT_FALSE(again.Loaded());
        EXPECT_TRUE(moved.Loaded());
        EXPECT_EQ(moved.Resolve<int (*)()>("zelfix_count")(), 2);
    }
}

TEST(DynLib, LoadFailuresReportTheLoaderText)
{
    zeltest::TempHome home;
    TDynLib lib;
    EXPECT_FALSE(lib.Load(home.file("missing.so")));
    EXPECT_TRUE(lib.LastError().contains("missing.so")) << lib.LastError().toStdString();

    // This file exists but is no library, so the failure comes from reading it and not from
    // finding it. Only the presence of a text is checked, as its wording is the loader's.
    const QString junk = home.file("junk.so");
    ASSERT_TRUE(zeltest::writeFile(junk, "this is no shared object"));
    EXPECT_FALSE(lib.Load(junk));
    EXPECT_FALSE(lib.LastError().isEmpty());
    EXPECT_FALSE(lib.Loaded());
    // An empty name has to fail as well; dlopen with a null name would return a handle for the
    // main program.
    EXPECT_FALSE(lib.Load(QString()));
}

// A folder whose whole path belongs to root and is writable by nobody else, made beside the
// test programs (a temporary folder below /tmp would fail the rule for /tmp itself).
class RootOnlyFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Giving files to another user with chown needs root, so without it none of the layouts
        // could be built.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the ownership rule needs root";
        dir = std::make_unique<QTemporaryDir>(zeltest::binDir() + QStringLiteral("/../trusted-XXXXXX"));
        ASSERT_TRUE(dir->isValid());
        QString why;
        // Tries the rule on a plain copy first. If a folder further up already breaks it, the
        // cases that expect an open would fail for a reason outside the test, so they are skipped
        // with that reason shown.
        const QString probe = file(QStringLiteral("probe.so"));
        ASSERT_TRUE(QFile::copy(fixtureLib(), probe));
        const int fd = OpenRootOnlyFile(probe, nullptr, &why);
        if (fd < 0)
            GTEST_SKIP() << "the build folder is not root-only: " << why.toStdString();
        ::close(fd);
    }
    QString file(const QString &rel) const { return dir->path() + QLatin1Char('/') + rel; }
    // A copy of the test library at rel (folders made 0755, owned by root).
    QString place(const QString &rel) const
    {
        // Paths with several parts work, as mkpath makes the folders in between. An older file is
        // removed first because QFile::copy does not overwrite.
        const QString to = file(rel);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(fixtureLib(), to));
        return to;
    }
    // Made in SetUp once root is confirmed, so it stays null when the test is skipped there. Its
    // destructor removes the folder with all layouts.
    std::unique_ptr<QTemporaryDir> dir;
};

// Each case builds one layout below the root-only folder and names the path that is opened.
TEST_F(RootOnlyFolder, OnlyFilesNobodyButRootCouldHavePlacedAreOpened)
{
    const uid_t other = 65534; // nobody
    // make runs inside the loop and not when the table is built, so layouts appear in table order.
    // The "folder" case relies on this: it opens "ok", which the first case made. why is a part of
    // the expected refusal text and is empty where the file opens.
    struct TCase {
        const char *name;
        std::function<QString()> make;
        bool opens;
        const char *why;
    };
    const QList<TCase> cases = {
        {"root-only file", [&] { return place(QStringLiteral("ok/lib.so")); }, true, ""},
        {"link to a root-only file",
         [&] {
             const QString to = place(QStringLiteral("ok2/lib.so"));
             const QString link = file(QStringLiteral("ok2/link.so"));
             EXPECT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(link).constData()), 0);
             return link;
         },
         true, ""},
        {"file of another user",
         [&] {
             // Only the file changes hands and its folder stays root's, so the refusal must come
             // from the file itself.
             const QString f = place(QStringLiteral("theirs/lib.so"));
             EXPECT_EQ(::chown(QFile::encodeName(f).constData(), other, other), 0);
             return f;
         },
         false, "not owned by root"},
        {"file others may write",
         [&] {
             const QString f = place(QStringLiteral("open/lib.so"));
             // Root still owns this file. The write bits for group and others are enough for the
             // refusal, which carries the same text.
             EXPECT_EQ(::chmod(QFile::encodeName(f).constData(), 0666), 0);
             return f;
         },
         false, "not owned by root"},
        {"link into a folder of another user",
         [&] {
             const QString to = place(QStringLiteral("userdir/lib.so"));
             // The link lies in a root-only folder, but its target does not. Checking only the
             // folders of the given name would let this one through.
             EXPECT_EQ(::chown(QFile::encodeName(file(QStringLiteral("userdir"))).constData(), other, other), 0);
             const QString link = file(QStringLiteral("link.so"));
             EXPECT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(link).constData()), 0);
             return link;
         },
         false, "userdir is not owned by root"},
        {"root folder inside a folder of another user",
         [&] {
             const QString f = place(QStringLiteral("home2/sub/lib.so"));
             // sub and the file remain root's, yet the owner of home2 could rename sub and put
             // another folder in its place. Every folder up the path therefore counts.
             EXPECT_EQ(::chown(QFile::encodeName(file(QStringLiteral("home2"))).constData(), other, other), 0);
             return f;
         },
         false, "home2 is not owned by root"},
        {"folder everybody may write",
         [&] {
             const QString f = place(QStringLiteral("shared/lib.so"));
             // Set with chmod after the folder is made, because the umask would take the write
             // bits away from a newly made one.
             EXPECT_EQ(::chmod(QFile::encodeName(file(QStringLiteral("shared"))).constData(), 0777), 0);
             return f;
         },
         false, "shared is not owned by root"},
        {"root's file in a sticky folder everybody may write (as /tmp)",
         [&] {
             const QString f = place(QStringLiteral("sticky/lib.so"));
             // The sticky bit lets only the owner of an entry, the folder's owner or root rename
             // or delete it, so root's file cannot be replaced although everybody may write here.
             EXPECT_EQ(::chmod(QFile::encodeName(file(QStringLiteral("sticky"))).constData(), 01777), 0);
             return f;
         },
         true, ""},
        {"another user's file in a sticky folder",
         [&] {
             const QString f = place(QStringLiteral("sticky2/lib.so"));
             // The sticky bit protects entries from others but says nothing about who made them,
             // so the owner of the file still decides.
             EXPECT_EQ(::chmod(QFile::encodeName(file(QStringLiteral("sticky2"))).constData(), 01777), 0);
             EXPECT_EQ(::chown(QFile::encodeName(f).constData(), other, other), 0);
             return f;
         },
         false, "not owned by root"},
        {"another user's folder in a sticky folder",
         [&] {
             const QString f = place(QStringLiteral("sticky3/theirs/lib.so"));
             EXPECT_EQ(::chmod(QFile::encodeName(file(QStringLiteral("sticky3"))).constData(), 01777), 0);
             EXPECT_EQ(::chown(QFile::encodeName(file(QStringLiteral("sticky3/theirs"))).constData(), other, other), 0);
             return f;
         },
         false, "theirs is not owned by root"},
        {"folder", [&] { return file(QStringLiteral("ok")); }, false, "not a regular file"},
        {"missing", [&] { return file(QStringLiteral("none.so")); }, false, "not found"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        QString why, canonical;
        // A descriptor of 0 or more belongs to the caller and is closed below; a negative one
        // comes with the reason in why.
        const int fd = OpenRootOnlyFile(path, &canonical, &why);
        EXPECT_EQ(fd >= 0, c.opens) << why.toStdString();
        if (fd >= 0) {
            // For the link case this is the target ok2/lib.so and not link.so.
            EXPECT_EQ(canonical, QFileInfo(path).canonicalFilePath());
            ::close(fd);
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        }
    }
}

// The loader maps the descriptor the guard checked: a link swapped between the check and the
// load (here inside the guard itself) does not change which library is mapped.
TEST_F(RootOnlyFolder, LoadMapsTheCheckedFileNotTheName)
{
    const QString checked = place(QStringLiteral("a/lib.so"));
    // A real library without zelfix_add, so the look-up after the load tells which of the two was
    // mapped.
    const QString other = zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_echo.so");
    ASSERT_TRUE(QFile::exists(other));
    const QString link = file(QStringLiteral("current.so"));
    ASSERT_EQ(::symlink(QFile::encodeName(checked).constData(), QFile::encodeName(link).constData()), 0);
    int guardCalls = 0;
    // The guard opens the file, stores the descriptor in fd and returns whether loading may go on.
    // The swap follows the open, so a loader that went by the name again would get the other
    // library.
    TDynLib::SetLoadGuard([&](const QString &name, int *fd, QString *why) {
        ++guardCalls;
        *fd = OpenRootOnlyFile(name, nullptr, why);
        QFile::remove(link);
        QFile::link(other, link); // the swap
        return *fd >= 0;
    });
    TDynLib lib;
    const bool loaded = lib.Load(link);
    // The guard is shared by all TDynLib objects and refers to local variables here. It is taken
    // out before the first ASSERT, which could leave the test with the guard still set.
    TDynLib::SetLoadGuard(nullptr);
    ASSERT_TRUE(loaded) << lib.LastError().toStdString();
    EXPECT_EQ(guardCalls, 1);
    auto add = lib.Resolve<int (*)(int, int)>("zelfix_add");
    ASSERT_NE(add, nullptr) << "the swapped-in library was mapped";
    EXPECT_EQ(add(1, 2), 3);

    // A copy is read from the checked descriptor too.
    QFile::remove(link);
    // The guard above left the link on the other library, so it is pointed back to the checked one
    // for the second round.
    ASSERT_EQ(::symlink(QFile::encodeName(checked).constData(), QFile::encodeName(link).constData()), 0);
    TDynLib::SetLoadGuard([&](const QString &name, int *fd, QString *why) {
        *fd = OpenRootOnlyFile(name, nullptr, why);
        QFile::remove(link);
        QFile::link(other, link);
        return *fd >= 0;
    });
    QString why;
    // Runs the same guard but hands the descriptor to the caller instead of loading from it.
    const int fd = TDynLib::OpenChecked(link, &why);
    TDynLib::SetLoadGuard(nullptr);
    ASSERT_GE(fd, 0) << why.toStdString();
    QFile in;
    // AutoCloseHandle passes the descriptor to the QFile, which closes it.
    ASSERT_TRUE(in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QFile want(checked);
    ASSERT_TRUE(want.open(QIODevice::ReadOnly));
    // By now the link leads to the other library, so equal contents mean the bytes came from the
    // checked descriptor.
    EXPECT_EQ(in.readAll(), want.readAll());
}

} // namespace
