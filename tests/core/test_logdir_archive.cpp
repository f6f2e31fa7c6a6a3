#include "core/thrd_logdir.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList tree(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

int python(const QString &code)
{
    return zeltest::runProgram("/usr/bin/python3", {"-c", code});
}

} // namespace

TEST(Archive, ZipAndTarRoundTripWithMask)
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    zeltest::writeFile(src + "/a.log", "alpha");
    zeltest::writeFile(src + "/sub/b.log", QByteArray(200000, 'b'));
    zeltest::writeFile(src + "/c.txt", "not matched");
    for (const bool zip : {true, false}) {
        SCOPED_TRACE(zip ? "zip" : "tar");
        const QString arc = tmp.filePath(zip ? "all.zip" : "all.tar");
        const QString dst = tmp.filePath(zip ? "unzipped" : "untarred");
        QString err;
        ASSERT_TRUE(zip ? ZipFilesOfDir(arc, src, "*.log", &err) : TarFilesOfDir(arc, src, "*.log", &err))
            << err.toStdString();
        ASSERT_TRUE(zip ? UnzipToDir(arc, dst, &err) : UntarToDir(arc, dst, &err)) << err.toStdString();
        EXPECT_EQ(tree(dst), QStringList({"a.log", "sub", "sub/b.log"}));
        EXPECT_EQ(zeltest::readFile(dst + "/sub/b.log"), QByteArray(200000, 'b'));
    }
    QByteArray out;
    ASSERT_EQ(zeltest::runProgram("tar", {"-tf", tmp.filePath("all.tar")}, &out), 0);
    EXPECT_TRUE(out.contains("sub/b.log"));
}

TEST(Archive, GunzipAndBunzip2)
{
    QTemporaryDir tmp;
    const QByteArray data = QByteArray("payload ").repeated(5000);
    zeltest::writeFile(tmp.filePath("g"), data);
    zeltest::writeFile(tmp.filePath("z"), data);
    ASSERT_EQ(zeltest::runProgram("gzip", {"-k", tmp.filePath("g")}), 0);
    ASSERT_EQ(zeltest::runProgram("bzip2", {"-k", tmp.filePath("z")}), 0);
    QString err;
    ASSERT_TRUE(GunzipFile(tmp.filePath("g.gz"), tmp.filePath("g.out"), &err)) << err.toStdString();
    ASSERT_TRUE(Bunzip2File(tmp.filePath("z.bz2"), tmp.filePath("z.out"), &err)) << err.toStdString();
    EXPECT_EQ(zeltest::readFile(tmp.filePath("g.out")), data);
    EXPECT_EQ(zeltest::readFile(tmp.filePath("z.out")), data);
    // The wrong kind of input is refused and writes nothing.
    EXPECT_FALSE(GunzipFile(tmp.filePath("z.bz2"), tmp.filePath("bad.out"), &err));
    EXPECT_FALSE(Bunzip2File(tmp.filePath("g"), tmp.filePath("bad.out"), &err));
    EXPECT_FALSE(GunzipFile(tmp.filePath("missing.gz"), tmp.filePath("bad.out"), &err));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("bad.out")));
}

// Hostile archives: nothing lands outside the target directory, the harmless entries are
// unpacked, and the call reports the refused ones.
TEST(Archive, UnpackRefusesEntriesLeavingTheTarget)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_EQ(python(QString(R"(
import zipfile, tarfile, io
r = %1
with zipfile.ZipFile(r + '/evil.zip', 'w') as z:
    z.writestr('ok.txt', 'fine')
    z.writestr('../zip_up.txt', 'x')
    z.writestr('/tmp/zel_abs_%2.txt', 'x')
    z.writestr('d/../../zip_up2.txt', 'x')
    info = zipfile.ZipInfo('zlink')
    info.external_attr = (0o120777 << 16)
    z.writestr(info, '../..')
def add(t, name, data=b'', kind=tarfile.REGTYPE, link=''):
    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data)
    t.addfile(i, io.BytesIO(data) if data else None)
with tarfile.open(r + '/evil.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, 'ok.txt', b'fine')
    add(t, '../tar_up.txt', b'x')
    add(t, 'abs', kind=tarfile.SYMTYPE, link='/etc')
    add(t, 'abs/zel_through_%2', b'x')
    add(t, 'up', kind=tarfile.SYMTYPE, link='../..')
    add(t, 'inner', kind=tarfile.SYMTYPE, link='ok.txt')
    add(t, 'hard', kind=tarfile.LNKTYPE, link='../outside')
    add(t, 'dev', kind=tarfile.CHRTYPE)
    add(t, 'dot', kind=tarfile.SYMTYPE, link='.')
    add(t, 'chain', kind=tarfile.SYMTYPE, link='dot/dot/..')
    add(t, 'early', kind=tarfile.SYMTYPE, link='later/..')
    add(t, 'later', kind=tarfile.SYMTYPE, link='.')
)").arg("'" + root + "'").arg(getpid())), 0);
    zeltest::writeFile(root + "/outside", "keep");

    QString err;
    EXPECT_FALSE(UnzipToDir(root + "/evil.zip", root + "/z/t", &err));
    EXPECT_TRUE(err.contains("../zip_up.txt")) << err.toStdString();
    EXPECT_EQ(tree(root + "/z/t"), QStringList({"ok.txt"}));
    EXPECT_FALSE(QFileInfo::exists(root + "/z/zip_up.txt"));
    EXPECT_FALSE(QFileInfo::exists(root + "/zip_up2.txt"));
    EXPECT_FALSE(QFileInfo::exists(QString("/tmp/zel_abs_%1.txt").arg(getpid())));

    EXPECT_FALSE(UntarToDir(root + "/evil.tar", root + "/t/t", &err));
    EXPECT_TRUE(err.contains("abs")) << err.toStdString();
    // Links that only climb out through other links ("dot -> .", then "dot/dot/..") are refused.
    EXPECT_TRUE(err.contains("chain") && err.contains("early")) << err.toStdString();
    // The refused link "abs" is not made, so its would-be child is an ordinary file inside.
    const QString through = QString("zel_through_%1").arg(getpid());
    EXPECT_EQ(tree(root + "/t/t"), QStringList({"abs", "abs/" + through, "dot", "inner", "later", "ok.txt"}));
    for (const QString &name : tree(root + "/t/t"))
        EXPECT_TRUE(QFileInfo(root + "/t/t/" + name).canonicalFilePath().startsWith(QFileInfo(root + "/t/t").canonicalFilePath()))
            << name.toStdString();
    EXPECT_FALSE(QFileInfo(root + "/t/t/abs").isSymLink());
    EXPECT_EQ(QFileInfo(root + "/t/t/inner").symLinkTarget(), QFileInfo(root + "/t/t/ok.txt").absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(root + "/t/tar_up.txt"));
    EXPECT_FALSE(QFileInfo::exists(QString("/etc/zel_through_%1").arg(getpid())));
    EXPECT_EQ(zeltest::readFile(root + "/outside"), QByteArray("keep"));
}
