#include "platform/Archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString archiveError(archive *a, const QString &what)
{
    const char *s = a ? archive_error_string(a) : nullptr;
    return s ? what + ": " + QString::fromLocal8Bit(s) : what;
}

struct ReadDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};
using ReadArchive = std::unique_ptr<archive, ReadDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

la_ssize_t saveFileWrite(archive *, void *clientData, const void *buf, size_t len)
{
    auto *f = static_cast<QSaveFile *>(clientData);
    const qint64 n = f->write(static_cast<const char *>(buf), qint64(len));
    return n < 0 ? -1 : la_ssize_t(n);
}

// Writes one file of the file system as an entry named entryName.
bool addFileEntry(archive *a, const QString &path, const QString &entryName, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, "open " + path + ": " + in.errorString());
        return false;
    }
    struct stat st;
    if (stat(QFile::encodeName(path).constData(), &st) != 0) {
        setError(error, "stat " + path + " failed");
        return false;
    }
    Entry e(archive_entry_new());
    archive_entry_set_pathname_utf8(e.get(), entryName.toUtf8().constData());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), st.st_mode & 07777);
    archive_entry_set_size(e.get(), st.st_size);
    archive_entry_set_mtime(e.get(), st.st_mtime, 0);
    if (archive_write_header(a, e.get()) != ARCHIVE_OK) {
        setError(error, archiveError(a, "write header of " + entryName));
        return false;
    }
    char buf[65536];
    qint64 left = st.st_size;
    while (left > 0) {
        const qint64 n = in.read(buf, std::min<qint64>(sizeof buf, left));
        if (n <= 0) {
            setError(error, "read " + path + ": " + in.errorString());
            return false;
        }
        if (archive_write_data(a, buf, size_t(n)) != n) {
            setError(error, archiveError(a, "write data of " + entryName));
            return false;
        }
        left -= n;
    }
    if (archive_write_finish_entry(a) != ARCHIVE_OK) {
        setError(error, archiveError(a, "finish entry " + entryName));
        return false;
    }
    return true;
}

// Packs the given files (path, entry name) into a new archive of the given format.
bool writeArchive(const QString &target, int format, const QList<QPair<QString, QString>> &files, QString *error)
{
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, "create " + target + ": " + out.errorString());
        return false;
    }
    WriteArchive a(archive_write_new());
    const int rc = format == ARCHIVE_FORMAT_ZIP ? archive_write_set_format_zip(a.get())
                                                : archive_write_set_format_pax_restricted(a.get());
    if (rc != ARCHIVE_OK) {
        setError(error, archiveError(a.get(), "archive format"));
        return false;
    }
    // No padding of the last block (tar's 10 240-byte records are not needed; zip has none).
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open(a.get(), &out, nullptr, saveFileWrite, nullptr) != ARCHIVE_OK) {
        setError(error, archiveError(a.get(), "open " + target));
        return false;
    }
    for (const auto &f : files)
        if (!addFileEntry(a.get(), f.first, f.second, error)) {
            archive_write_fail(a.get());
            out.cancelWriting();
            return false;
        }
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        setError(error, archiveError(a.get(), "close " + target));
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        setError(error, "write " + target + ": " + out.errorString());
        return false;
    }
    return true;
}

QList<QPair<QString, QString>> filesOfDir(const QString &dir, const QString &mask)
{
    QList<QPair<QString, QString>> files;
    const QDir base(dir);
    QDirIterator it(dir, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (MatchesFileMask(it.fileName(), mask))
            files.append({path, base.relativeFilePath(path)});
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The parts of a relative name, or false when it is absolute or climbs out with "..".
bool safeParts(const QString &name, QStringList *parts)
{
    if (name.isEmpty() || name.startsWith('/'))
        return false;
    QStringList out;
    for (const QString &p : name.split('/', Qt::SkipEmptyParts)) {
        if (p == "..")
            return false;
        if (p != ".")
            out << p;
    }
    if (parts)
        *parts = out;
    return !out.isEmpty() || name == "." || name == "./";
}

// Whether a symbolic link named name with the given target stays inside the directory.
// ".." may only lead the target: after a name it would climb from wherever that name (maybe
// a link made by an earlier or a later entry, such as "l -> .") really leads, which a look at
// the text alone cannot bound. Leading ".." climb from the link's own directory, which is a
// real directory inside the target (nothing is extracted through a link).
bool safeLinkTarget(const QString &name, const QString &target)
{
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    QStringList stack;
    safeParts(name, &stack);
    if (!stack.isEmpty())
        stack.removeLast(); // the link's own directory
    bool descended = false;
    for (const QString &p : target.split('/', Qt::SkipEmptyParts)) {
        if (p == ".")
            continue;
        if (p == "..") {
            if (descended || stack.isEmpty())
                return false;
            stack.removeLast();
        } else {
            descended = true;
            stack << p;
        }
    }
    return true;
}

QString entryName(archive_entry *e)
{
    const char *u = archive_entry_pathname_utf8(e);
    if (u)
        return QString::fromUtf8(u);
    const char *p = archive_entry_pathname(e);
    return p ? QString::fromLocal8Bit(p) : QString();
}

bool extractTo(const QString &archiveFile, const QString &dir, bool zip, QString *error)
{
    if (!QDir().mkpath(dir)) {
        setError(error, "create directory " + dir + " failed");
        return false;
    }
    const QString root = QFileInfo(dir).canonicalFilePath();
    ReadArchive in(archive_read_new());
    if (zip) {
        archive_read_support_format_zip(in.get());
    } else {
        archive_read_support_format_tar(in.get());
        archive_read_support_format_gnutar(in.get());
        archive_read_support_filter_all(in.get());
    }
    if (archive_read_open_filename(in.get(), QFile::encodeName(archiveFile).constData(), 10240) != ARCHIVE_OK) {
        setError(error, archiveError(in.get(), "open " + archiveFile));
        return false;
    }
    WriteArchive out(archive_write_disk_new());
    // Names are checked above and put below the (canonical) target; libarchive refuses on its
    // own to climb with ".." or to write through a symbolic link.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    QStringList refused;
    QString firstError;
    QString lastName; // the last entry read, to name where a damaged archive broke off
    auto noteError = [&](const QString &text) {
        if (firstError.isEmpty())
            firstError = text;
    };
    archive_entry *e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            // A header that cannot be read (also the "retry" of a damaged one): name the entry
            // it follows, and take nothing after it.
            noteError(archiveError(in.get(), lastName.isEmpty()
                                                 ? "read " + archiveFile + " at its first entry"
                                                 : "read " + archiveFile + " at the entry after \"" + lastName + "\""));
            break;
        }
        const QString name = entryName(e);
        lastName = name;
        const mode_t type = archive_entry_filetype(e);
        bool ok = safeParts(name, nullptr);
        if (ok && type == AE_IFLNK) {
            const char *t = archive_entry_symlink(e);
            ok = t && safeLinkTarget(name, QString::fromLocal8Bit(t));
        }
        const bool hardLink = archive_entry_hardlink(e) != nullptr;
        if (ok && hardLink) {
            const QString link = QString::fromLocal8Bit(archive_entry_hardlink(e));
            ok = safeParts(link, nullptr);
            // Only a regular file already unpacked may get a second name: a hard link to a
            // symbolic link would make the link anew at another depth, where its relative
            // target may lead out of the directory.
            struct stat st;
            const QByteArray target = QFile::encodeName(root + "/" + link);
            ok = ok && ::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode);
            if (ok)
                archive_entry_set_hardlink(e, target.constData());
        }
        if (ok && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && !hardLink)
            ok = false; // devices, FIFOs and sockets are never made
        if (!ok) {
            refused << name;
            if (archive_read_data_skip(in.get()) < ARCHIVE_WARN) {
                noteError(archiveError(in.get(), "read " + name));
                break;
            }
            continue;
        }
        const QByteArray dest = QFile::encodeName(root + "/" + name);
        archive_entry_set_pathname(e, dest.constData());
        // Extracted entries never carry set-id bits.
        archive_entry_set_perm(e, archive_entry_perm(e) & 0777);
        // Every level but OK is a failure of this entry: the disk writer answers a failed
        // write (a full disk) with a warning.
        const int wh = archive_write_header(out.get(), e);
        if (wh != ARCHIVE_OK) {
            noteError(archiveError(out.get(), "extract " + name));
            if (wh < ARCHIVE_WARN) {
                archive_read_data_skip(in.get());
                continue;
            }
        }
        bool entryOk = wh == ARCHIVE_OK;
        bool readBroken = false;
        if (entryOk) {
            const void *buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int rr = archive_read_data_block(in.get(), &buf, &size, &offset);
                if (rr == ARCHIVE_EOF)
                    break;
                if (rr != ARCHIVE_OK) {
                    noteError(archiveError(in.get(), "read " + name));
                    entryOk = false;
                    readBroken = rr < ARCHIVE_WARN;
                    break;
                }
                if (archive_write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK) {
                    noteError(archiveError(out.get(), "write " + name));
                    entryOk = false;
                    break;
                }
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK && entryOk) {
            noteError(archiveError(out.get(), "finish " + name));
            entryOk = false;
        }
        if (!entryOk && (type == AE_IFREG || hardLink)) {
            // A file cut short (full disk, truncated archive) is not left behind: it would
            // hold zeros up to the size its header claims.
            struct stat st;
            if (::lstat(dest.constData(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(dest.constData());
        }
        if (readBroken)
            break;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        noteError(archiveError(out.get(), "close " + dir));
    if (!refused.isEmpty()) {
        QString text = "refused entries outside the target directory: " + refused.join(", ");
        if (!firstError.isEmpty())
            text += "; " + firstError;
        setError(error, text);
        return false;
    }
    if (!firstError.isEmpty()) {
        setError(error, firstError);
        return false;
    }
    return true;
}

bool unpackRaw(const QString &src, const QString &dest, int filter, const QString &kind, QString *error)
{
    ReadArchive in(archive_read_new());
    if (filter == ARCHIVE_FILTER_GZIP)
        archive_read_support_filter_gzip(in.get());
    else
        archive_read_support_filter_bzip2(in.get());
    archive_read_support_format_raw(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(src).constData(), 4096) != ARCHIVE_OK) {
        setError(error, archiveError(in.get(), "open " + src));
        return false;
    }
    archive_entry *e = nullptr;
    const int r = archive_read_next_header(in.get(), &e);
    if (r < ARCHIVE_WARN || archive_filter_code(in.get(), 0) != filter) {
        setError(error, src + " is no " + kind + " file");
        return false;
    }
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error, "create " + dest + ": " + out.errorString());
        return false;
    }
    char buf[4096];
    for (;;) {
        const la_ssize_t n = archive_read_data(in.get(), buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            setError(error, archiveError(in.get(), "read " + src));
            out.cancelWriting();
            return false;
        }
        if (out.write(buf, n) != n) {
            setError(error, "write " + dest + ": " + out.errorString());
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        setError(error, "write " + dest + ": " + out.errorString());
        return false;
    }
    return true;
}

} // namespace

bool MatchesFileMask(const QString &name, const QString &mask)
{
    for (const QString &pat : mask.split(';', Qt::SkipEmptyParts)) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pat.trimmed()));
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}

bool ZipOneFile(const QString &zipFile, const QString &fileName, QString *error)
{
    const QFileInfo fi(fileName);
    if (!fi.isFile()) {
        setError(error, fileName + " is no file");
        return false;
    }
    return writeArchive(zipFile, ARCHIVE_FORMAT_ZIP, {{fileName, fi.fileName()}}, error);
}

bool ZipFilesOfDir(const QString &zipFile, const QString &dir, const QString &mask, QString *error)
{
    if (!QFileInfo(dir).isDir()) {
        setError(error, dir + " is no directory");
        return false;
    }
    return writeArchive(zipFile, ARCHIVE_FORMAT_ZIP, filesOfDir(dir, mask), error);
}

bool TarFilesOfDir(const QString &tarFile, const QString &dir, const QString &mask, QString *error)
{
    if (!QFileInfo(dir).isDir()) {
        setError(error, dir + " is no directory");
        return false;
    }
    return writeArchive(tarFile, ARCHIVE_FORMAT_TAR, filesOfDir(dir, mask), error);
}

bool UnzipToDir(const QString &zipFile, const QString &dir, QString *error)
{
    return extractTo(zipFile, dir, true, error);
}

bool UntarToDir(const QString &tarFile, const QString &dir, QString *error)
{
    return extractTo(tarFile, dir, false, error);
}

bool GunzipFile(const QString &gzFile, const QString &destFile, QString *error)
{
    return unpackRaw(gzFile, destFile, ARCHIVE_FILTER_GZIP, "gzip", error);
}

bool Bunzip2File(const QString &bz2File, const QString &destFile, QString *error)
{
    return unpackRaw(bz2File, destFile, ARCHIVE_FILTER_BZIP2, "bzip2", error);
}
