/*
 * Runs the FTP server behind a page of the main window and answers its events by mapping the paths
 * a peer names into one root directory. SetupServer stops the old server, copies account and root
 * out of the settings and wires the events, so changed settings count from the next setup on. A
 * typical handler logs the call, fetches the peer's client record through lookup, held by a
 * TClientRef until the handler ends, resolves the path and only then touches the disk. New uploads
 * are written to temporary files noted in m_stores, which m_storeLock guards; StoreDone moves them
 * into place, and listing, download and file information leave them out until then.
 */
#include "server/fr_ftpserver.h"

#include "engine/clserv_actions.h"
#include "core/datadefs_log.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "core/ui/fr_dirlist.h"
#include "engine/gen_datadefs_clserv.h"
#include "server/mainform.h"
#include "server/srvsettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZEL_REGISTER_CLSVR_PAGE(pgFtp, [](QWidget *Owner, PClSvrPreProcessor, TClSvrSettings &Settings) -> TClSvrPageFrame * {
    // The page works on the settings value of the main window that makes it.
    return new TFtpServer_Frame(Settings, Owner);
});

namespace {

// Replaces every "\" by "/" and then every "//" by "/".
QString normalisePath(QString p)
{
    // Backslashes go first, so that mixed runs of both kinds collapse below as well.
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One replacement is not enough for longer runs: "a///b" becomes "a//b" in the first round and
    // "a/b" in the second.
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    return p;
}

// Strips the whole run of leading slashes of either kind, so the rest can be appended to a root
// that ends in "/".
QString withoutLeadingSlash(QString p)
{
    while (p.startsWith(QLatin1Char('/')) || p.startsWith(QLatin1Char('\\')))
        p.remove(0, 1);
    return p;
}

} // namespace

// Runs over the longer of the two UTF-8 forms without an early exit, so the time taken does not
// show where the first difference lies.
bool ConstTimeEquals(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    const qsizetype n = qMax(x.size(), y.size());
    // The lengths must count on their own: the shorter text is padded with 0 below, so a text and
    // the same text with a NUL byte behind it would otherwise compare equal. For "ab" and "abc"
    // diff starts as 2 ^ 3 = 1.
    unsigned diff = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char cx = i < x.size() ? uchar(x[i]) : 0;
        const unsigned char cy = i < y.size() ? uchar(y[i]) : 0;
        // Differences are gathered with OR, so a later equal byte cannot clear an earlier
        // mismatch.
        diff |= unsigned(cx ^ cy);
    }
    return diff == 0;
}

TFtpServer_Frame::TFtpServer_Frame(TClSvrSettings &Settings, QWidget *parent)
    : TFtpPageFrame(parent, QStringLiteral("FtpServer_Frame"), 304), m_settings(Settings)
{
    Root_Label1 = new QLabel(FtpDir_Panel);
    Root_Label1->setObjectName(QStringLiteral("Root_Label1"));
    Root_Label1->hide();
    m_dirLayout->insertWidget(0, Root_Label1);
}

// The server's events call into this object, so it is stopped before the members go.
TFtpServer_Frame::~TFtpServer_Frame()
{
    StopFtp();
}

// A root that is no directory is replaced by FtpDir in the settings themselves, so a later
// SetupServer uses the same root that is shown here.
void TFtpServer_Frame::ShowRootDir()
{
    if (!QFileInfo(m_settings.FtpRoot).isDir())
        m_settings.FtpRoot = m_settings.FtpDir;
    DirList_Frame1->SetRootDir(m_settings.FtpRoot);
    Root_Label1->setText(m_settings.FtpRoot);
}

bool TFtpServer_Frame::IsRunning() const
{
    return IdFTPServer1 && IdFTPServer1->Active();
}

quint16 TFtpServer_Frame::BoundPort() const
{
    return IdFTPServer1 ? IdFTPServer1->BoundPort() : 0;
}

// Takes the code that the event handlers post after a listing, a finished upload or a rename and
// turns it into a refresh of the directory view. False leaves other codes to the caller.
bool TFtpServer_Frame::HandleAction(WPARAM Code, LPARAM Param)
{
    Q_UNUSED(Param);
    if (Code != SrvActFtpDirChanged)
        return false;
    RequestDirRefresh();
    return true;
}

// The start step uses IdFTPServer1 unchecked, so the setup step, which creates it, has to run
// before it.
void TFtpServer_Frame::SetFtpActive(bool Active)
{
    switchServer(
        Active, Active ? QStringLiteral("FTP_active") : QStringLiteral("FTP_close"), QStringLiteral("FTP"),
        [this] { SetupServer(); }, [this](int *err, QString *text) { return IdFTPServer1->Start(err, text); });
}

void TFtpServer_Frame::SetupServer()
{
    // The old server ends first: its handlers read m_user, m_pw and m_root, which are rewritten
    // below, and its unfinished uploads are cleared away.
    Deactivate();
    IdFTPServer1 = std::make_unique<TFtpServer>();
    TFtpServer &srv = *IdFTPServer1;
    // 1. The one account of the settings; none while neither name nor password is set.
    IdUserManager1.Accounts.clear();
    m_user = m_settings.FtpUser;
    m_pw = m_settings.FtpPw;
    // One of the two is enough: a name with an empty password is an account, and then only an
    // empty password matches.
    m_hasAccount = !(m_settings.FtpUser.isEmpty() && m_settings.FtpPw.isEmpty());
    if (m_hasAccount)
        IdUserManager1.Accounts.append({m_settings.FtpUser, m_settings.FtpPw});
    m_root = m_settings.FtpRoot.endsWith(QLatin1Char('/')) ? m_settings.FtpRoot : m_settings.FtpRoot + QLatin1Char('/');
    // 2. The events.
    srv.OnConnect = [this](TFtpSession &S) { ServerConnect(S); };
    srv.OnDisconnect = [this](TFtpSession &S) { ServerDisconnect(S); };
    srv.OnUserLogin = [this](TFtpSession &S, const QString &u, const QString &p) { return ServerUserLogin(S, u, p); };
    srv.OnAfterUserLogin = [this](TFtpSession &S) { ServerAfterUserLogin(S); };
    srv.OnListDirectory = [this](TFtpSession &S, const QString &c, const QString &p, const QString &sw,
                                 QList<TFtpListItem> &items) { return ListDirectory(S, c, p, sw, items); };
    srv.OnChangeDirectory = [this](TFtpSession &S, const QString &d) { return ChangeDirectory(S, d); };
    srv.OnMakeDirectory = [this](TFtpSession &S, const QString &d) { return MakeDirectory(S, d); };
    srv.OnRemoveDirectory = [this](TFtpSession &S, const QString &d) { return RemoveDirectory(S, d); };
    srv.OnDeleteFile = [this](TFtpSession &S, const QString &p) { return DeleteFile(S, p); };
    srv.OnRenameFile = [this](TFtpSession &S, const QString &f, const QString &t) { return RenameFile(S, f, t); };
    srv.OnFileInfo = [this](TFtpSession &S, const QString &p, qint64 *size, QDateTime *t) {
        return FileInfo(S, p, size, t);
    };
    srv.OnRetrieveFile = [this](TFtpSession &S, const QString &f) { return RetrieveFile(S, f); };
    srv.OnStoreFile = [this](TFtpSession &S, const QString &f, bool a) { return StoreFile(S, f, a); };
    srv.OnStoreDone = [this](TFtpSession &S, const QString &f, bool a, bool ok) { return StoreDone(S, f, a, ok); };
    // 3. Limits and passive ports.
    srv.MaxConnections = qMax(1, m_settings.FtpMaxConnections);
    // Bounded before the cast, because quint16 would wrap: 70000 would become 4464. The passive
    // ports start at 1, while the control port below may also be 0.
    srv.PassivePortMin = quint16(qBound(1, m_settings.FtpBoundPortMin, 65535));
    srv.PassivePortMax = quint16(qBound(1, m_settings.FtpBoundPortMax, 65535));
    // 4. One binding.
    srv.BindIp = m_settings.Bind ? LongIntToIp(m_settings.IpAddr) : QStringLiteral("127.0.0.1");
    srv.Port = quint16(qBound(0, m_settings.FtpPort, 65535));
    // 5. Anonymous login.
    srv.AllowAnonymous = m_settings.FtpAnonymLogin;
    // 6. An emptied root on request; links inside are removed, never followed.
    if (m_settings.FtpResetDir && QFileInfo(m_root).isDir()) {
        // Hidden and System bring in dot files and dangling links, which a plain listing would
        // leave behind.
        const QFileInfoList entries =
            QDir(m_root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &fi : entries) {
            // isDir() follows links, so a link to a directory is told apart by isSymLink() and
            // only unlinked. An entry that cannot be removed is logged and the rest go on.
            const bool ok = fi.isDir() && !fi.isSymLink() ? QDir(fi.filePath()).removeRecursively()
                                                          : QFile::remove(fi.filePath());
            if (!ok)
                QueueLog(QStringLiteral("FTP reset directory failed: ") + fi.filePath(), lvError);
        }
    }
}

void TFtpServer_Frame::StopFtp()
{
    Deactivate();
}

// Stop runs before the lock is taken: ending sessions report through StoreDone, which needs
// m_storeLock and would block if it were held here.
void TFtpServer_Frame::Deactivate()
{
    if (IdFTPServer1)
        IdFTPServer1->Stop();
    // Every session has ended and reported its stores; nothing may stay behind all the same.
    std::lock_guard<std::mutex> g(m_storeLock);
    // The first of each pair is the temporary file, the second the target. Only the temporary one
    // is removed, so an earlier file under the target name stays.
    for (const auto &w : std::as_const(m_stores))
        QFile::remove(w.first);
    m_stores.clear();
}

// ---- paths ------------------------------------------------------------------------------------

QString TFtpServer_Frame::rootPath(const QString &Dir) const
{
    // Works on the text alone, without looking at links or "..", and here only supplies the path
    // for log lines. "\pub//a" gives the root followed by "pub/a".
    return m_root + withoutLeadingSlash(normalisePath(Dir));
}

// Finds the real path for a name that may not exist yet, by trying ever shorter front parts until
// one resolves. For "/a/b/c" with only "a" present, n = 3 and n = 2 fail, n = 1 gives the real
// path of "a", and "/b/c" is appended to it.
bool TFtpServer_Frame::resolveNew(const QString &Virtual, QString *Real) const
{
    const QStringList parts = normalisePath(Virtual).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The parts below the existing one are appended as plain text, so a ".." among them could
    // climb out of the root. An empty list names the root itself, which is nothing new.
    if (parts.contains(QLatin1String("..")) || parts.isEmpty())
        return false;
    // The deepest part that exists must lie inside the root; below it nothing may exist yet
    // (not even a dangling link).
    for (qsizetype n = parts.size(); n >= 0; --n) {
        QString base;
        if (!RealPathInRoot(m_root, parts.mid(0, n).join(QLatin1Char('/')), true, &base))
            continue;
        // The whole path exists already, so its resolved form is the answer.
        if (n == parts.size()) {
            *Real = base;
            return true;
        }
        struct stat st {};
        const QString next = base + QLatin1Char('/') + parts[n];
        // RealPathInRoot has just refused the path that includes this entry. If lstat still finds
        // something there, such as a link it would not accept, creating below it would go through
        // that entry.
        if (::lstat(QFile::encodeName(next).constData(), &st) == 0)
            return false;
        *Real = base + QLatin1Char('/') + parts.mid(n).join(QLatin1Char('/'));
        return true;
    }
    // Reached only when not even the root itself (n = 0) resolves.
    return false;
}

// Resolves the parent only and keeps the last name as it stands, so a link is named itself and not
// its target. Delete, remove and rename depend on this.
bool TFtpServer_Frame::resolveEntry(const QString &Virtual, QString *Real) const
{
    QStringList parts = normalisePath(Virtual).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The last name is appended unresolved, so "." and ".." may not stand there; an empty path is
    // refused too, which keeps the root itself from being removed or renamed.
    if (parts.isEmpty() || parts.contains(QLatin1String("..")) || parts.contains(QLatin1String(".")))
        return false;
    const QString name = parts.takeLast();
    QString parent;
    if (!RealPathInRoot(m_root, parts.join(QLatin1Char('/')), true, &parent))
        return false;
    const QString full = parent + QLatin1Char('/') + name;
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as present and can be deleted.
    if (::lstat(QFile::encodeName(full).constData(), &st) != 0)
        return false;
    *Real = full;
    return true;
}

// ---- events -----------------------------------------------------------------------------------

PClientListEntry TFtpServer_Frame::lookup(const TFtpSession &S, bool Create)
{
    // Without a main window there is no client record, and the handlers then refuse their command.
    zelserver::TZelServer_MainForm *main = MainForm();
    if (!main)
        return nullptr;
    const qint32 ip = IpToLongInt(S.PeerIp);
    const qint32 port = S.PeerPort;
    // Held until the reference is taken, so that no other holder of this lock can drop the entry
    // between finding and referencing it.
    TThreadList<PClientListEntry>::Guard g(ClientList);
    // Every connect takes the next number of the FTP client-id counter.
    const qint32 id = Create ? m_clientId.fetch_add(1) : -1;
    // Looked up without creating first, so a peer that returns with the same address and port gets
    // its old record and no second list entry.
    PClientListEntry c = main->FindClientByAddr(ip, port, false, -1);
    if (!c && Create) {
        c = main->FindClientByAddr(ip, port, true, id);
        g->append(c);
        // The new entry stands last, so its index is size - 1, read while the list is still
        // locked.
        post(SrvActClientAdded, g->size() - 1);
    }
    if (!c) {
        log(QStringLiteral("Client not found! - %1:%2").arg(S.PeerIp).arg(S.PeerPort));
        return nullptr;
    }
    c->LastTime = QDateTime::currentDateTime();
    // A reused record was set inactive by ServerDisconnect and becomes active again here.
    if (Create)
        c->bActive = true;
    // This reference belongs to the caller and has to be released once; TClientRef does that.
    AddRefClientListEntry(c);
    return c;
}

namespace {
// The client record of one event: gives the reference of lookup() back when the handler ends
// and logs lines with the client to the frame's main window (there is a record only when there
// is a main window).
class TClientRef {
public:
    TClientRef(const TFtpServer_Frame &Frame, PClientListEntry c) : m_main(Frame.MainForm()), m_c(c) {}
    ~TClientRef()
    {
        if (m_c)
            ReleaseClientListEntry(m_c);
    }
    // A copy would release the same reference a second time.
    TClientRef(const TClientRef &) = delete;
    TClientRef &operator=(const TClientRef &) = delete;
    // Handlers test this before they use say() or ->, which take both pointers unchecked.
    explicit operator bool() const { return m_c != nullptr; }
    PClientListEntry operator->() const { return m_c; }
    void say(const QString &t) const { m_main->LogClientMsg(t, m_c, lvInfo); }

private:
    zelserver::TZelServer_MainForm *m_main;
    PClientListEntry m_c;
};

// The end of the make and remove directory commands: "<Cmd> <Refusal><Path>" when there is a
// refusal, else Act done and "<Cmd> successful : <Path>" or "<Cmd> failed : <Path>"; then
// "<Cmd> current directory : <dir>". True when Act succeeded.
bool directoryCommand(const TClientRef &Client, const TFtpSession &S, const QString &Cmd, const QString &Path,
                      const QString &Refusal, const std::function<bool()> &Act)
{
    bool ok = false;
    if (!Refusal.isEmpty()) {
        Client.say(Cmd + QLatin1Char(' ') + Refusal + PeerLogText(Path));
    } else {
        // Act runs only without a refusal, so callers can leave checks out of it that the refusal
        // text already covers.
        ok = Act();
        Client.say(Cmd + (ok ? QStringLiteral(" successful : ") : QStringLiteral(" failed : ")) + PeerLogText(Path));
    }
    Client.say(Cmd + QStringLiteral(" current directory : ") + PeerLogText(S.CurrentDir));
    return ok;
}
} // namespace

void TFtpServer_Frame::ServerConnect(TFtpSession &S)
{
    log(QStringLiteral("FTP_Connect from : %1:%2").arg(S.PeerIp).arg(S.PeerPort));
    // The one event that creates a record; the later ones find it by peer address and port.
    const TClientRef client(*this, lookup(S, true));
    if (!client)
        return;
    client.say(QStringLiteral("Client Connect"));
    post(ActDataActivity);
}

void TFtpServer_Frame::ServerDisconnect(TFtpSession &S)
{
    log(QStringLiteral("FTP_Disconnect"));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return;
    client.say(QStringLiteral("Client Disconnect"));
    // The record stays in the list, only marked inactive.
    client->bActive = false;
    post(SrvActClientsChanged);
}

// The name is compared without regard to case, the password exactly.
bool TFtpServer_Frame::ServerUserLogin(TFtpSession &S, const QString &User, const QString &Password)
{
    log(QStringLiteral("FTP_ServerUserLogin Username: %1").arg(PeerLogText(User)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    client.say(QStringLiteral("ServerUserLogin"));
    // Both compared in full, the password in constant time; no account, no login.
    const bool userOk = User.compare(m_user, Qt::CaseInsensitive) == 0;
    // Worked out before the && below, which would skip the comparison after a wrong name.
    const bool pwOk = ConstTimeEquals(Password, m_pw);
    // Without m_hasAccount an empty name and password would match the empty settings.
    const bool ok = m_hasAccount && userOk && pwOk;
    client.say(ok ? QStringLiteral("Authentication successful") : QStringLiteral("Authentication failed"));
    return ok;
}

void TFtpServer_Frame::ServerAfterUserLogin(TFtpSession &S)
{
    log(QStringLiteral("FTP_Server1AfterUserLogin"));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return;
    client.say(QStringLiteral("Server1AfterUserLogin"));
}

// Fills Items with the direct entries of a directory, or with the one file that Path names. False
// means that the path does not resolve or names an upload still under way.
bool TFtpServer_Frame::ListDirectory(TFtpSession &S, const QString &Cmd, const QString &Path, const QString &Switches,
                                     QList<TFtpListItem> &Items)
{
    log(QStringLiteral("FTP_ListDirectory - CMD: %1 / path: %2 / Switches: %3")
            .arg(Cmd, PeerLogText(Path), PeerLogText(Switches)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    client.say(QStringLiteral("ListDirectory"));
    // The path names the directory itself, with or without a final "/".
    QString real, realRoot;
    // The resolved root is needed as well, because link targets are compared with it in canonical
    // form.
    if (!RealPathInRoot(m_root, Path, true, &real) || !RealPathInRoot(m_root, QString(), true, &realRoot))
        return false;
    const QFileInfo target(real);
    // Uploads still under way stand under temporary names: not listed, not counted.
    const QSet<QString> underWay = uploadsUnderWay();
    qint64 count = 0;
    if (target.isDir()) {
        // Counts the files of the whole tree for the log line, while Items holds one level. Links
        // are left out, so the walk stays inside the directory.
        QDirIterator it(real, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        // The comparison is by path text. It works because StoreFile also builds its temporary
        // names from a path that RealPathInRoot resolved.
        while (it.hasNext())
            if (!underWay.contains(it.next()))
                ++count;
    } else if (underWay.contains(real)) {
        return false;
    } else {
        count = 1;
    }
    client.say(QStringLiteral("FTP number of files : %1").arg(count));
    auto inRoot = [&](const QFileInfo &fi) {
        if (!fi.isSymLink())
            return true;
        const QString t = fi.canonicalFilePath();
        // A dangling link has an empty canonical path and is not listed. The added "/" keeps a
        // neighbour out: with the root "/srv/ftp", a target "/srv/ftp2/x" does not count as
        // inside.
        return !t.isEmpty() && (t == realRoot || t.startsWith(realRoot + QLatin1Char('/')));
    };
    auto add = [&](const QFileInfo &fi) {
        TFtpListItem item;
        item.Name = fi.fileName();
        // Type, size and time follow a link, so a listed link shows its own name with the data of
        // its target.
        item.IsDir = fi.isDir();
        item.Size = fi.size();
        item.Modified = fi.lastModified();
        Items.append(item);
    };
    if (target.isDir()) {
        const QFileInfoList entries =
            QDir(real).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &fi : entries)
            if (inRoot(fi) && !underWay.contains(fi.filePath()))
                add(fi);
    } else {
        add(target);
    }
    post(SrvActFtpDirChanged);
    return true;
}

// Only checks and logs; the session's CurrentDir is not written here.
bool TFtpServer_Frame::ChangeDirectory(TFtpSession &S, const QString &Dir)
{
    log(QStringLiteral("FTP_Server1ChangeDirectory dir: %1").arg(PeerLogText(Dir)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    client.say(QStringLiteral("Server1ChangeDirectory current directory : %1").arg(PeerLogText(S.CurrentDir)));
    QString real;
    const bool ok = RealPathInRoot(m_root, normalisePath(Dir), true, &real) && QFileInfo(real).isDir();
    if (ok)
        client.say(QStringLiteral("Server1ChangeDirectory successful : %1").arg(PeerLogText(Dir)));
    else
        client.say(QStringLiteral("Server1ChangeDirectory failed - directory not found : %1").arg(PeerLogText(Dir)));
    // CurrentDir still holds the old directory at this point, so after a success the line names
    // Dir instead.
    client.say(
        QStringLiteral("Server1ChangeDirectory current directory : %1").arg(PeerLogText(ok ? Dir : S.CurrentDir)));
    return ok;
}

bool TFtpServer_Frame::MakeDirectory(TFtpSession &S, const QString &Dir)
{
    log(QStringLiteral("FTP_Server1MakeDirectory dir: %1").arg(PeerLogText(Dir)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    QString real;
    // Any entry that resolves counts, so a plain file of that name also gives the "already exists"
    // refusal.
    const bool exists = RealPathInRoot(m_root, normalisePath(Dir), true, &real);
    // resolveNew fills real just before mkpath uses it. mkpath also creates missing parents, so
    // "/a/b/c" works when only "a" exists.
    return directoryCommand(client, S, QStringLiteral("Server1MakeDirectory"), rootPath(Dir),
                            exists ? QStringLiteral("failed - directory already exists: ") : QString(),
                            [&] { return resolveNew(Dir, &real) && QDir().mkpath(real); });
}

bool TFtpServer_Frame::RemoveDirectory(TFtpSession &S, const QString &Dir)
{
    log(QStringLiteral("FTP_Server1RemoveDirectory dir: %1").arg(PeerLogText(Dir)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    QString real;
    // The directory itself: a link to a directory is no directory here.
    const bool missing = !resolveEntry(Dir, &real) || !QFileInfo(real).isDir() || QFileInfo(real).isSymLink();
    // Removes the directory with everything in it, not just an empty one. When Act runs, real is
    // set, because a failed resolveEntry has already led to the refusal.
    return directoryCommand(client, S, QStringLiteral("Server1RemoveDirectory"), rootPath(Dir),
                            missing ? QStringLiteral("failed - directory does not exist: ") : QString(),
                            [&] { return QDir(real).removeRecursively(); });
}

bool TFtpServer_Frame::DeleteFile(TFtpSession &S, const QString &Path)
{
    log(QStringLiteral("FTP_ServerDeleteFile path: %1").arg(PeerLogText(Path)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    QString real;
    // A file or a link (the link goes, never its target); directories are for RMD.
    if (resolveEntry(Path, &real) && (!QFileInfo(real).isDir() || QFileInfo(real).isSymLink())) {
        if (QFile::remove(real)) {
            client.say(QStringLiteral("ServerDeleteFile success"));
            return true;
        }
        client.say(QStringLiteral("ServerDeleteFile failed"));
        return false;
    }
    // The names "." and ".." are refused without a log line.
    if (Path != QLatin1String(".") && Path != QLatin1String(".."))
        client.say(QStringLiteral("ServerDeleteFile failed - file not found"));
    return false;
}

// Returns an open descriptor that the caller has to close, or -1 when the file is refused.
int TFtpServer_Frame::RetrieveFile(TFtpSession &S, const QString &File)
{
    log(QStringLiteral("FTP_Server1RetrieveFile file: %1").arg(PeerLogText(File)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return -1;
    client.say(QStringLiteral("Server1RetrieveFile"));
    QString real;
    // The name of a temporary upload file is refused, so a half-written file cannot be fetched.
    const int fd = RealPathInRoot(m_root, normalisePath(File), true, &real) && !uploadsUnderWay().contains(real)
                       ? OpenRegularFile(real, O_RDONLY)
                       : -1;
    // MainForm() needs no check here, since a client record exists only with a main window.
    if (fd >= 0)
        MainForm()->SentTotal.fetch_add(1);
    return fd;
}

// Returns a descriptor for the incoming data or -1. An upload without Append is also noted in
// m_stores, and StoreDone must follow to move or remove its temporary file.
int TFtpServer_Frame::StoreFile(TFtpSession &S, const QString &File, bool Append)
{
    log(QStringLiteral("FTP_Server1StoreFile file: %1 / append: %2").arg(PeerLogText(File)).arg(Append ? 1 : 0));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return -1;
    client.say(QStringLiteral("Server1StoreFile"));
    const QString name = withoutLeadingSlash(File).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString real;
    // With false the file itself need not exist yet, as a new upload has none.
    if (!RealPathInRoot(m_root, name, false, &real))
        return -1;
    int fd = -1;
    if (Append) {
        // Appending and resuming go on in the file itself: the part already there is what the
        // client resumes behind.
        fd = OpenRegularFile(real, O_WRONLY | O_CREAT | O_APPEND);
    } else {
        // A new upload goes to a hidden temporary file beside the target, put in place by
        // StoreDone only when every byte came.
        const QFileInfo target(real);
        // Anything but a regular file under the target name is refused now, not after the whole
        // transfer.
        if (target.exists() && !target.isFile())
            return -1;
        // For "a.txt" the template is ".a.txt.XXXXXX" in the same directory. That keeps both names
        // on one file system, which the rename in StoreDone needs.
        QByteArray tmpl =
            QFile::encodeName(target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
        // mkostemp writes the chosen name into tmpl, which is noted below. It creates the file for
        // its owner only, hence the change to 0644 afterwards.
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) {
            client.say(QStringLiteral("Server1StoreFile failed : %1").arg(PeerLogText(real)));
            return -1;
        }
        ::fchmod(fd, 0644);
        std::lock_guard<std::mutex> g(m_storeLock);
        // The key uses File as the event gave it, not the cleaned name, because StoreDone builds
        // the key from the same argument.
        m_stores.insert(storeKey(S, File), {QFile::decodeName(tmpl), real});
    }
    if (fd >= 0)
        MainForm()->ReceivedTotal.fetch_add(1);
    return fd;
}

// Returns a copy, so callers can walk the disk without holding m_storeLock.
QSet<QString> TFtpServer_Frame::uploadsUnderWay()
{
    QSet<QString> out;
    std::lock_guard<std::mutex> g(m_storeLock);
    for (const auto &w : std::as_const(m_stores))
        out.insert(w.first);
    return out;
}

// Peer address and port are part of the key, so two peers that upload the same name keep separate
// temporary files; the one that finishes last replaces the other's result.
QString TFtpServer_Frame::storeKey(const TFtpSession &S, const QString &File)
{
    return S.PeerIp + QLatin1Char(':') + QString::number(S.PeerPort) + QLatin1Char('/') + File;
}

bool TFtpServer_Frame::StoreDone(TFtpSession &S, const QString &File, bool Append, bool Ok)
{
    // An append wrote into the file itself and has no entry in m_stores. There is nothing to move
    // or remove, and what arrived stays even after a broken transfer.
    if (Append)
        return true;
    QPair<QString, QString> w;
    {
        std::lock_guard<std::mutex> g(m_storeLock);
        // take() also removes the entry, and gives an empty pair for an unknown key, which is
        // refused below. The lock is released before the disk is touched.
        w = m_stores.take(storeKey(S, File));
    }
    if (w.first.isEmpty())
        return false;
    if (!Ok) {
        QFile::remove(w.first);
        QueueLog(
            QStringLiteral("FTP store file failed: transfer broken off, %1 kept as it was").arg(PeerLogText(w.second)),
            lvWarn);
        return false;
    }
    // rename replaces an existing target in one step, so a reader opens either the old file or the
    // complete new one.
    if (::rename(QFile::encodeName(w.first).constData(), QFile::encodeName(w.second).constData()) != 0) {
        QueueLog(QStringLiteral("FTP store file failed: %1").arg(PeerLogText(w.second)), lvError);
        // The entry has left m_stores, so Deactivate would no longer find this file; it has to go
        // here.
        QFile::remove(w.first);
        return false;
    }
    post(SrvActFtpDirChanged);
    return true;
}

bool TFtpServer_Frame::RenameFile(TFtpSession &S, const QString &From, const QString &To)
{
    log(QStringLiteral("FTP_ServerRenameFile from: %1 / to: %2").arg(PeerLogText(From), PeerLogText(To)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    // The entry itself is moved (a link stays a link); the new name needs its parent inside
    // the root, and an existing entry of that name is replaced as rename(2) allows.
    QString from, to;
    // The order matters. An existing To is taken by resolveEntry as the entry itself, so a link
    // there is replaced; RealPathInRoot alone would follow it and overwrite its target. Only when
    // To does not exist does the second call supply the new path. A failed From stops before
    // either.
    const bool ok = resolveEntry(From, &from) &&
                    (resolveEntry(To, &to) || RealPathInRoot(m_root, normalisePath(To), false, &to)) &&
                    ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    client.say(ok ? QStringLiteral("ServerRenameFile success") : QStringLiteral("ServerRenameFile failed"));
    if (ok)
        post(SrvActFtpDirChanged);
    return ok;
}

// Size and Modified are written only when the result is true. Directories and uploads under way
// are refused like missing files.
bool TFtpServer_Frame::FileInfo(TFtpSession &S, const QString &Path, qint64 *Size, QDateTime *Modified)
{
    log(QStringLiteral("FTP_ServerFileInfo file: %1").arg(PeerLogText(Path)));
    const TClientRef client(*this, lookup(S, false));
    if (!client)
        return false;
    QString real;
    if (!RealPathInRoot(m_root, normalisePath(Path), true, &real))
        return false;
    const QFileInfo fi(real);
    if (!fi.isFile() || uploadsUnderWay().contains(real))
        return false;
    *Size = fi.size();
    *Modified = fi.lastModified();
    return true;
}
