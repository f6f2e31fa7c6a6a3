/*
 * Starts an external updater with administrator rights and passes it its settings in an XML file.
 * The setters fill plain fields, ConfigXml() turns them into a document, and Start() checks the
 * updater and the address, writes the document under a fresh name and launches pkexec with it. The
 * checks come before the file is created, so a refusal leaves nothing on disk. ConfigFileName ties
 * the parts together: Start() sets it once the file is complete, and the destructor deletes that
 * file.
 */
#include "core/cl_appdownloader.h"

#include "core/datadefs_log.h"
#include "platform/Process.h"
#include "platform/TrustedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamWriter>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The monotonic clock does not jump when the system time is set. 2 s and 500000000 ns give 2000 +
// 500 = 2500.
qint64 tickCountMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Repeats partial and interrupted writes until all bytes are taken. The final fsync brings out
// errors the system would otherwise report late, so true means the data was flushed too.
bool writeAllFd(int fd, const QByteArray &data)
{
    qint64 off = 0;
    while (off < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + off, size_t(data.size() - off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += n;
    }
    return ::fsync(fd) == 0;
}

} // namespace

TAppDownloader::TAppDownloader(const QString &appName) : AppName(appName) {}

TAppDownloader::~TAppDownloader()
{
    // Start() does not wait for the updater, so the object has to live until the updater has read
    // the file.
    if (!ConfigFileName.isEmpty() && QFileInfo::exists(ConfigFileName))
        QFile::remove(ConfigFileName);
}

bool TAppDownloader::UpdaterExists() const
{
    return !UpdaterFn.isEmpty() && QFileInfo(UpdaterFn).isFile();
}

QByteArray TAppDownloader::ConfigXml() const
{
    QByteArray out;
    // The writer escapes reserved characters, so an address with an ampersand in its query stays
    // well-formed XML.
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("downloader_config"));
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    w.writeTextElement(QStringLiteral("appName"), AppName);
    w.writeTextElement(QStringLiteral("updUrl"), UpdUrl);
    w.writeTextElement(QStringLiteral("currVersion"), CurrVersion);
    w.writeTextElement(QStringLiteral("appHwnd"), QString::number(AppHwnd));
    w.writeTextElement(QStringLiteral("appSetup"), flag(AppSetup));
    w.writeTextElement(QStringLiteral("autoStart"), flag(AutoStart));
    w.writeTextElement(QStringLiteral("appVerHint"), flag(AppVerHint));
    w.writeTextElement(QStringLiteral("appMonIdx"), QString::number(AppMonIdx));
    w.writeTextElement(QStringLiteral("flags"), QString::number(Flags));
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool TAppDownloader::WriteConfigXml(const QString &fileName) const
{
    const QByteArray path = QFile::encodeName(fileName);
    // O_NOFOLLOW makes the call fail when the last path component is a symbolic link, instead of
    // truncating the link's target.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open counts only for a newly created file; fchmod also narrows one that
    // already existed, before any content is written.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAllFd(fd, ConfigXml());
    // close stands first so that it runs even after a failed write; its own failure counts as
    // well.
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(path.constData());
    return ok;
}

bool TAppDownloader::UpdaterTrusted(const QString &fileName, QString *canonical, QString *why)
{
    // The descriptor serves only the check and is closed at once; the caller goes on with the
    // canonical path.
    const int fd = OpenTrusted(fileName, canonical, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int TAppDownloader::OpenTrusted(const QString &fileName, QString *canonical, QString *why)
{
    return OpenRootOnlyFile(fileName, canonical, why);
}

bool TAppDownloader::UpdUrlAllowed(const QString &url)
{
    // Strict mode rejects a malformed address rather than repairing it. HTTPS in capitals passes,
    // while an address with an empty host part does not.
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    return u.isValid() && u.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 && !u.host().isEmpty();
}

bool TAppDownloader::Start(qint32 monitorIndex)
{
    if (!UpdaterExists())
        return false;
    // From here on, a failed start leaves ProcessId at 0 and not at the value of an earlier start.
    ProcessId = 0;
    AppMonIdx = monitorIndex;

    QString updater, why;
    // The resolved path in updater, not UpdaterFn, is what gets launched below, so the file
    // started is the one that was checked.
    if (!UpdaterTrusted(UpdaterFn, &updater, &why)) {
        QueueLog(QStringLiteral("update: updater refused (") + why + QStringLiteral(") : ") + UpdaterFn, lvWarn);
        return false;
    }
    if (!UpdUrlAllowed(UpdUrl)) {
        QueueLog(QStringLiteral("update: update address refused (https only) : ") + UpdUrl, lvWarn);
        return false;
    }

    // Home directory, tick count and a random part: a name nobody can guess in advance.
    QString home = QDir::homePath();
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    QByteArray tmpl = QFile::encodeName(home + QString::number(tickCountMs()) + QStringLiteral("_XXXXXX.xml"));
    // The 4 is the length of ".xml", which stays in place behind the six replaced characters.
    const int fd = ::mkstemps(tmpl.data(), 4);
    if (fd < 0) {
        QueueLog(QStringLiteral("update: hand-off file failed : ") + home, lvWarn);
        return false;
    }
    const bool written = writeAllFd(fd, ConfigXml());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(tmpl.constData());
        QueueLog(QStringLiteral("update: hand-off file failed : ") + QFile::decodeName(tmpl), lvWarn);
        return false;
    }
    // Up to this point failures remove the file themselves; from now on the destructor does, also
    // when pkexec cannot be started.
    ConfigFileName = QFile::decodeName(tmpl);
    if (!QFileInfo::exists(ConfigFileName))
        return false;

    qint64 pid = 0;
    QString error;
    if (!StartProcessDetached(QStringLiteral("pkexec"), {updater, QStringLiteral("-f"), ConfigFileName},
                              TProcessOptions(), &pid, &error))
        return false; // no pkexec on the system: ignored
    ProcessId = pid;
    return true;
}
