/*
 * Serves one directory over TFTP and turns each upload into a replacement in one step.
 * SetTftpActive starts through SetBinding, which builds a new server object with its events, and
 * stops through Deactivate. ReadFile and WriteFile hand the server an open descriptor; WriteFile
 * also records the temporary file in m_writes, from where TransferComplete takes it to rename or
 * delete it. What is still recorded after a stop is deleted by Deactivate.
 */
#include "server/fr_trivftpserver.h"

#include "engine/clserv_actions.h"
#include "core/datadefs_log.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "core/ui/fr_dirlist.h"
#include "engine/gen_datadefs_clserv.h"
#include "platform/FtpServer.h"
#include "server/mainform.h"
#include "server/srvsettings.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The processor slot is ignored, as this page has no data processor.
ZEL_REGISTER_CLSVR_PAGE(pgTftp, [](QWidget *Owner, PClSvrPreProcessor, TClSvrSettings &Settings) -> TClSvrPageFrame * {
    // The page works on the settings value of the main window that makes it.
    return new TTftp_Frame(Settings, Owner);
});

TTftp_Frame::TTftp_Frame(TClSvrSettings &Settings, QWidget *parent)
    : TFtpPageFrame(parent, QStringLiteral("Tftp_Frame"), 338), m_settings(Settings)
{}

// Stops explicitly because m_lock and m_writes are declared after the server and would be
// destroyed before it, while transfer threads could still use them.
TTftp_Frame::~TTftp_Frame()
{
    StopTftp();
}

void TTftp_Frame::ShowRootDir()
{
    if (!QFileInfo(m_settings.TFtpRoot).isDir())
        m_settings.TFtpRoot = m_settings.FtpDir;
    DirList_Frame1->SetRootDir(m_settings.TFtpRoot);
}

bool TTftp_Frame::IsRunning() const
{
    return IdTrivialFTPServer1 && IdTrivialFTPServer1->Active();
}

// The port of the present server object, or 0 before the first SetBinding.
quint16 TTftp_Frame::BoundPort() const
{
    return IdTrivialFTPServer1 ? IdTrivialFTPServer1->BoundPort() : 0;
}

// Stops the old server before replacing it, since its threads use m_root and m_writes.
void TTftp_Frame::SetBinding()
{
    Deactivate();
    IdTrivialFTPServer1 = std::make_unique<TTftpServer>();
    TTftpServer &srv = *IdTrivialFTPServer1;
    srv.BindIp = m_settings.Bind ? LongIntToIp(m_settings.IpAddr) : QStringLiteral("127.0.0.1");
    // Clamped before the narrowing cast: 70000 becomes 65535 instead of wrapping to 4464.
    srv.Port = quint16(qBound(0, m_settings.TFtpPort, 65535));
    // ReadFile and WriteFile cut m_root.size() characters off a path to get the bare name, which
    // works only with the final slash.
    m_root = m_settings.TFtpRoot.endsWith(QLatin1Char('/')) ? m_settings.TFtpRoot
                                                            : m_settings.TFtpRoot + QLatin1Char('/');
    srv.OnReadFile = [this](const TTftpRequest &r, QString *e) { return ReadFile(r, e); };
    srv.OnWriteFile = [this](const TTftpRequest &r, QString *e) { return WriteFile(r, e); };
    srv.OnTransferComplete = [this](const TTftpRequest &r, bool ok) { TransferComplete(r, ok); };
    srv.OnRefused = [this](const TTftpRequest &r, const QString &reason, int notReported) {
        QString line = QStringLiteral("TFTP request refused: %1 - %2:%3 %4")
                           .arg(reason, r.PeerIp)
                           .arg(r.PeerPort)
                           .arg(PeerLogText(r.FileName));
        if (notReported > 0)
            line += QStringLiteral(" (%1 more refused before)").arg(notReported);
        QueueLog(line, lvWarn);
    };
}

// SetBinding must run before the start function, which dereferences the server object it creates.
void TTftp_Frame::SetTftpActive(bool Active)
{
    switchServer(
        Active, Active ? QStringLiteral("TFTP active") : QStringLiteral("TFTP close"), QStringLiteral("TFTP"),
        [this] { SetBinding(); }, [this](int *err, QString *text) { return IdTrivialFTPServer1->Start(err, text); });
}

void TTftp_Frame::StopTftp()
{
    Deactivate();
}

void TTftp_Frame::Deactivate()
{
    // Stopped before m_lock is taken: the stop waits for the transfer threads, and one of them may
    // need the lock in TransferComplete.
    if (IdTrivialFTPServer1)
        IdTrivialFTPServer1->Stop();
    // Writes cut off by the stop leave no temporary file behind.
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto &w : std::as_const(m_writes))
        QFile::remove(w.first);
    m_writes.clear();
}

// With root "/srv", "sub\pic.bin" gives "/srv/pic.bin", while "sub/" leaves no name and gives an
// empty string.
QString TTftp_Frame::PrepareFileName(const QString &Root, const QString &Name)
{
    QString n = Name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        return QString();
    return (Root.endsWith(QLatin1Char('/')) ? Root : Root + QLatin1Char('/')) + n;
}

// WriteFile and TransferComplete must build the same key; the port keeps apart transfers of one
// name from one address.
QString TTftp_Frame::transferKey(const TTftpRequest &Req)
{
    return Req.PeerIp + QLatin1Char(':') + QString::number(Req.PeerPort) + QLatin1Char('/') + Req.FileName;
}

// Returns an open descriptor that passes to the caller, or -1 with ErrorText set.
int TTftp_Frame::ReadFile(const TTftpRequest &Req, QString *ErrorText)
{
    post(ActDataActivity);
    const QString path = PrepareFileName(m_root, Req.FileName);
    QString real;
    int fd = -1;
    if (!path.isEmpty() && RealPathInRoot(m_root, path.mid(m_root.size()), true, &real))
        fd = OpenRegularFile(real, O_RDONLY);
    if (fd < 0) {
        log(QStringLiteral("TFTP read file : error file not found [%1]")
                .arg(PeerLogText(path.isEmpty() ? m_root : path)));
        *ErrorText = QStringLiteral("File not found");
        return -1;
    }
    log(QStringLiteral("TFTP read file : %1").arg(PeerLogText(path)));
    return fd;
}

int TTftp_Frame::WriteFile(const TTftpRequest &Req, QString *ErrorText)
{
    const QString path = PrepareFileName(m_root, Req.FileName);
    QString real;
    // An existing target must be a regular file inside the root (a link to one inside is
    // followed, one leading out refused); a new one gets its name in the root.
    bool ok = !path.isEmpty() && RealPathInRoot(m_root, path.mid(m_root.size()), false, &real);
    if (ok && QFileInfo::exists(real) && !QFileInfo(real).isFile())
        ok = false;
    int fd = -1;
    QString temp;
    if (ok) {
        const QFileInfo target(real);
        // The temporary file sits in the target's directory, so the later rename stays within one
        // file system. For pic.bin the name is .pic.bin. plus six characters, which mkostemp
        // writes into this buffer.
        QByteArray tmpl =
            QFile::encodeName(target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd >= 0) {
            // mkostemp creates the file with mode 0600, so the mode is widened to let other
            // accounts read the upload.
            temp = QFile::decodeName(tmpl);
            ::fchmod(fd, 0644);
        }
    }
    if (fd < 0) {
        log(QStringLiteral("TFTP write file : general error"));
        *ErrorText = QStringLiteral("Access violation");
        return -1;
    }
    {
        // Recorded before the descriptor is returned, so the entry exists before the transfer can
        // complete.
        std::lock_guard<std::mutex> g(m_lock);
        m_writes.insert(transferKey(Req), {temp, real});
    }
    post(ActDataActivity);
    log(QStringLiteral("TFTP write file : %1").arg(PeerLogText(path)));
    return fd;
}

void TTftp_Frame::TransferComplete(const TTftpRequest &Req, bool Ok)
{
    log(QStringLiteral("TFTP transfer complete"));
    if (!Req.Write)
        return;
    QPair<QString, QString> w;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // take also removes the entry, so a later Deactivate does not touch this file.
        w = m_writes.take(transferKey(Req));
    }
    if (w.first.isEmpty())
        return;
    if (!Ok) {
        QFile::remove(w.first);
        QueueLog(
            QStringLiteral("TFTP write file failed: transfer broken off, %1 kept as it was").arg(PeerLogText(w.second)),
            lvWarn);
        return;
    }
    // rename replaces an existing target in one step; if it fails, the old file stays and the
    // temporary one is removed.
    if (::rename(QFile::encodeName(w.first).constData(), QFile::encodeName(w.second).constData()) != 0) {
        QueueLog(QStringLiteral("TFTP write file failed: %1").arg(PeerLogText(w.second)), lvError);
        QFile::remove(w.first);
    }
}
