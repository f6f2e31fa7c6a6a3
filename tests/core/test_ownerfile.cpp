// Owner-only log files against what another local user can plant under a log file's name: a
// link, a second name of a file, a FIFO, a file of someone else. Each is refused with its
// reason and left as it was; a loose file of our own is tightened to 0600.
#include "core/ownerfile.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TPlanted {
    const char *name;
    // Makes what stands under path (target is a file of the test's own to point at).
    bool (*plant)(const QByteArray &path, const QByteArray &target);
    const char *reason; // null: any reason
};

const TPlanted kPlanted[] = {
    {"link", [](const QByteArray &p, const QByteArray &t) { return ::symlink(t.constData(), p.constData()) == 0; },
     "is a link"},
    {"second name", [](const QByteArray &p, const QByteArray &t) { return ::link(t.constData(), p.constData()) == 0; },
     "has further links"},
    // Without a reader the open itself fails (no such device), so the open never hangs on it.
    {"fifo", [](const QByteArray &p, const QByteArray &) { return ::mkfifo(p.constData(), 0666) == 0; }, nullptr},
};

} // namespace

TEST(OwnerOnlyAppend, RefusesWhatAnotherUserPlantsUnderTheName)
{
    zeltest::TempHome home;
    const QByteArray target = QFile::encodeName(home.file("target"));
    ASSERT_TRUE(zeltest::writeFile(home.file("target"), "kept"));
    for (const TPlanted &c : kPlanted) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QFile::encodeName(home.file(QStringLiteral("%1.log").arg(QLatin1String(c.name))));
        ASSERT_TRUE(c.plant(path, target));
        QString err;
        EXPECT_EQ(OpenOwnerOnlyAppend(QFile::decodeName(path), &err), -1);
        if (c.reason)
            EXPECT_EQ(err, QLatin1String(c.reason));
        else
            EXPECT_FALSE(err.isEmpty());
    }
    EXPECT_EQ(zeltest::readFile(home.file("target")), "kept");
}

TEST(OwnerOnlyAppend, RefusesAFileOfAnotherUserAndTightensALooseOwnOne)
{
    zeltest::TempHome home;
    const QString own = home.file("own.log");
    ASSERT_TRUE(zeltest::writeFile(own, "a"));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0644), 0);
    QString err;
    const int fd = OpenOwnerOnlyAppend(own, &err);
    ASSERT_GE(fd, 0) << err.toStdString();
    EXPECT_EQ(::write(fd, "b", 1), 1);
    ::close(fd);
    EXPECT_EQ(zeltest::readFile(own), "ab");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    const QString foreign = home.file("foreign.log");
    ASSERT_TRUE(zeltest::writeFile(foreign, "theirs"));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_EQ(OpenOwnerOnlyAppend(foreign, &err), -1);
    EXPECT_EQ(err, QLatin1String("belongs to another user"));
    EXPECT_EQ(zeltest::readFile(foreign), "theirs");
}
