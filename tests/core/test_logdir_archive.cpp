/*
 * Packs and unpacks zip, tar, gzip and bzip2 files in temporary directories and checks the results
 * on disk. Ordinary archives are made by the functions under test or by command-line tools, while
 * malformed ones come from small Python scripts that write entries directly. The unpacking
 * functions return false if an entry is refused or fails, yet entries that unpacked properly stay,
 * so the tests check the return value, the error text and the resulting tree separately.
 * Independent readers confirm that the archives written here are usable elsewhere.
 */
#include "core/thrd_logdir.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

QStringList tree(const QString &dir)
{
    QStringList out;
    // System and Hidden make dangling links and dot files show up, so that an unexpected leftover
    // cannot go unnoticed. Links to directories are listed but not entered, which matters for a
    // link such as "dot -> .". The iterator promises no order, hence the sort below.
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

int python(const QString &code)
{
    // The script travels as a single argument, and an uncaught exception or failed assert in it
    // gives a non-zero exit code.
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
    // Neither target directory exists beforehand, so unpacking has to create it. The mask applies
    // below src as well and keeps the relative path. The 200000 bytes of b.log fill 390 tar blocks
    // of 512 bytes and 320 bytes of another, so the padding of the last block must not end up in
    // the file.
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
    // The -k option keeps the uncompressed inputs; "g" is needed again below as input that is not
    // bzip2.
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
    // The upper 16 bits of external_attr hold the Unix mode, and 0o120777 marks a symbolic link
    // whose content is its target, so zlink points two levels up. The process id in the names
    // under /tmp and /etc keeps a file left by another run from being mistaken for one unpacked
    // here. In the tar, "abs" comes before the entry below it, which would be written into /etc if
    // the link were made and followed.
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
)")
                         .arg("'" + root + "'")
                         .arg(getpid())),
              0);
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
    // By its text "dot/dot/.." stays inside, but "dot" leads back to the target itself, so the
    // final ".." climbs above it. "early" poses the same problem in reverse order: its target
    // passes through "later", which becomes a link only afterwards. "dot" and "later" on their own
    // stay inside and are kept.
    EXPECT_EQ(tree(root + "/t/t"), QStringList({"abs", "abs/" + through, "dot", "inner", "later", "ok.txt"}));
    // canonicalFilePath resolves links and is empty for a dangling one, so a link to nowhere fails
    // this check too. The target is resolved the same way because the temporary path may itself
    // contain links.
    for (const QString &name : tree(root + "/t/t"))
        EXPECT_TRUE(QFileInfo(root + "/t/t/" + name)
                        .canonicalFilePath()
                        .startsWith(QFileInfo(root + "/t/t").canonicalFilePath()))
            << name.toStdString();
    EXPECT_FALSE(QFileInfo(root + "/t/t/abs").isSymLink());
    // symLinkTarget returns an absolute path even though the link stores just "ok.txt".
    EXPECT_EQ(QFileInfo(root + "/t/t/inner").symLinkTarget(), QFileInfo(root + "/t/t/ok.txt").absoluteFilePath());
    EXPECT_FALSE(QFileInfo::exists(root + "/t/tar_up.txt"));
    EXPECT_FALSE(QFileInfo::exists(QString("/etc/zel_through_%1").arg(getpid())));
    EXPECT_EQ(zeltest::readFile(root + "/outside"), QByteArray("keep"));
}

// A hard link to a symbolic link would make the link again at another depth, where its
// relative target leads out: refused. Hard links to unpacked files still work.
TEST(Archive, HardLinkToASymbolicLinkIsRefused)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // From a/b the target "../../f.txt" climbs two levels and reaches f.txt in the target
    // directory. The same link at the top as "esc" would point to x/f.txt, and as "a/esc2" to
    // x/y/f.txt, both outside x/y/t. "twin" refers to a regular file and must still work.
    ASSERT_EQ(python(QString(R"(
import tarfile, io
r = %1
def add(t, name, data=b'', kind=tarfile.REGTYPE, link=''):
    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data)
    t.addfile(i, io.BytesIO(data) if data else None)
with tarfile.open(r + '/links.tar', 'w', format=tarfile.GNU_FORMAT) as t:
    add(t, 'f.txt', b'file')
    add(t, 'a', kind=tarfile.DIRTYPE)
    add(t, 'a/b', kind=tarfile.DIRTYPE)
    add(t, 'a/b/s', kind=tarfile.SYMTYPE, link='../../f.txt')
    add(t, 'esc', kind=tarfile.LNKTYPE, link='a/b/s')
    add(t, 'a/esc2', kind=tarfile.LNKTYPE, link='a/b/s')
    add(t, 'twin', kind=tarfile.LNKTYPE, link='f.txt')
)")
                         .arg("'" + root + "'")),
              0);
    QString err;
    EXPECT_FALSE(UntarToDir(root + "/links.tar", root + "/x/y/t", &err));
    EXPECT_TRUE(err.contains("esc") && err.contains("a/esc2")) << err.toStdString();
    // exists follows links and is false for a dangling one, so only isSymLink would reveal an
    // "esc" whose target is absent.
    EXPECT_FALSE(QFileInfo(root + "/x/y/t/esc").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(root + "/x/y/t/esc"));
    EXPECT_FALSE(QFileInfo::exists(root + "/x/y/t/a/esc2"));
    EXPECT_EQ(zeltest::readFile(root + "/x/y/t/twin"), QByteArray("file"));
    EXPECT_EQ(zeltest::readFile(root + "/x/y/t/a/b/s"), QByteArray("file"));
}

namespace {
// Runs fn with the file-size limit of this process set to limit bytes (a full disk for the
// writes of fn), then restores it.
template <typename Fn>
void withFileSizeLimit(rlim_t limit, Fn fn)
{
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit lim = old;
    // Only the soft limit is lowered, since an unprivileged process can raise that again up to the
    // hard limit.
    lim.rlim_cur = limit;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead, so this has to come before the limit is set.
    // Both settings affect the whole process, and fn must return normally for them to be restored.
    auto oldSig = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    fn();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSig);
}
} // namespace

// A write that fails (here: the file-size limit, as a full disk) fails the unpacking, names
// the entry, and leaves no file of zeros behind.
TEST(Archive, FailedWriteIsReportedAndLeavesNoPartialFile)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // At 1 MiB or more this is far above the 64 KiB limit used below, while small.txt fits. Both
    // archives are built before the limit applies.
    QByteArray big;
    for (int i = 0; big.size() < 1024 * 1024; ++i)
        big += QByteArray::number(i * 7919) + ",";
    zeltest::writeFile(root + "/src/big.bin", big);
    zeltest::writeFile(root + "/src/small.txt", "small");
    QString err;
    ASSERT_TRUE(TarFilesOfDir(root + "/a.tar", root + "/src", "*", &err)) << err.toStdString();
    ASSERT_TRUE(ZipFilesOfDir(root + "/a.zip", root + "/src", "*", &err)) << err.toStdString();
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "tar");
        const QString dst = root + (zip ? "/uz" : "/ut");
        // Starts as true so that the test fails if withFileSizeLimit returns early without calling
        // the lambda.
        bool ok = true;
        withFileSizeLimit(64 * 1024, [&] {
            ok = zip ? UnzipToDir(root + "/a.zip", dst, &err) : UntarToDir(root + "/a.tar", dst, &err);
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(err.contains("big.bin")) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dst + "/big.bin"));
    }
}

// A tar cut off inside an entry whose header claims 8 GiB leaves no (sparse) file; a damaged
// header is reported with the entry it follows.
TEST(Archive, TruncatedAndDamagedTarsNameTheEntryAndLeaveNothingHalf)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // head is one complete entry: a 512-byte header, then 5 bytes of data padded with 507 zeros.
    // In cut.tar the next header announces 8 << 30 bytes, but 3000 follow. That size equals 8 to
    // the power of 11, one more than eleven octal digits can hold, so the GNU format stores it in
    // binary. In broken.tar the text in place of a header has no valid checksum, so the error can
    // name only the entry before it.
    ASSERT_EQ(python(QString(R"(
import tarfile, io
r = %1
ok = tarfile.TarInfo('first.txt'); ok.size = 5
head = ok.tobuf(tarfile.GNU_FORMAT) + b'hello' + b'\0' * 507
huge = tarfile.TarInfo('huge.bin'); huge.size = 8 << 30
open(r + '/cut.tar', 'wb').write(head + huge.tobuf(tarfile.GNU_FORMAT) + b'x' * 3000)
junk = bytearray(b'garbage header ' * 34)[:512]
open(r + '/broken.tar', 'wb').write(head + bytes(junk) + b'\0' * 1024)
)")
                         .arg("'" + root + "'")),
              0);
    QString err;
    EXPECT_FALSE(UntarToDir(root + "/cut.tar", root + "/c", &err));
    EXPECT_TRUE(err.contains("huge.bin")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/c/huge.bin"));
    // An entry completed before the failure stays on disk.
    EXPECT_EQ(zeltest::readFile(root + "/c/first.txt"), QByteArray("hello"));

    EXPECT_FALSE(UntarToDir(root + "/broken.tar", root + "/b", &err));
    EXPECT_TRUE(err.contains("first.txt")) << err.toStdString();
}

// Zip archives are not padded to tar's 10 240-byte records; both kinds still read elsewhere.
TEST(Archive, ZipIsNotPadded)
{
    QTemporaryDir tmp;
    zeltest::writeFile(tmp.filePath("one.log"), "one line\n");
    QString err;
    ASSERT_TRUE(ZipOneFile(tmp.filePath("one.zip"), tmp.filePath("one.log"), &err)) << err.toStdString();
    // Headers of 30, 46 and 22 bytes, the 7-letter name twice and 9 bytes of data make about 121
    // bytes, whereas padding to a full record would give at least 10240.
    EXPECT_LT(QFileInfo(tmp.filePath("one.zip")).size(), 1024);
    // testzip returns None when the stored checksums match, and reading "one.log" shows that the
    // entry has no directory part.
    EXPECT_EQ(python(QString("import zipfile; z = zipfile.ZipFile('%1'); assert z.testzip() is None; "
                             "assert z.read('one.log') == b'one line\\n'")
                         .arg(tmp.filePath("one.zip"))),
              0);
}
