// The FTP page of the server's main window, TFtpServer_Frame: it configures and runs the FTP
// server of the platform layer (IdFTPServer1) on the FTP root directory, shows the root in its
// directory list, enters every FTP peer in the main window's client list, logs each FTP
// operation and reports activity to the main window.
//
// The frame works on the settings value its maker (the main window) hands it. Threads: the
// frame, its start, stop and list refresh run on the GUI thread. The server's events run on its
// session threads, several at a time: they read only the snapshot of the settings taken at start
// (m_root, the account), take the client list under its lock, log through the thread-safe log
// routine, count with the window's atomic counters and post the action message. Stopping waits
// for every session thread, so no event runs after StopFtp.
//
// Every path an event gets is resolved to its real path and refused when that leaves the
// root, symbolic links included (RealPathInRoot); entries removed or renamed are the entries
// themselves, never the targets of links. SIZE and MDTM answer for regular files inside the
// root; RNFR/RNTO rename inside the root. A new upload (STOR) is written to a hidden temporary
// file beside its target (".<name>.XXXXXX") and renamed over the target only when every byte
// came, before the client hears 226, so an upload cut off by the client or by a stop never
// stands under the target name; APPE and a STOR resumed with REST go on in the file itself.
// Every text a peer controls enters the log through PeerLogText. A listing asks for a refresh
// of the directory list, which is read off the GUI thread (TFtpPageFrame::RequestDirRefresh).
#pragma once

#include "engine/clserv_settings.h"
#include "platform/FtpServer.h"
#include "server/fr_ftpserverpage.h"

#include <QHash>
#include <QSet>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

class QLabel;

// The accounts of the FTP server: at most the one that the settings configure.
struct TFtpUserManager {
    struct TAccount {
        QString UserName;
        QString Password;
    };
    QList<TAccount> Accounts;
};

// Equal texts, compared in time that does not depend on where they differ.
bool ConstTimeEquals(const QString &a, const QString &b);

class TFtpServer_Frame : public TFtpPageFrame {
    Q_OBJECT
public:
    // The page works on Settings (the main window's value, which outlives it).
    explicit TFtpServer_Frame(TClSvrSettings &Settings, QWidget *parent = nullptr);
    ~TFtpServer_Frame() override;

    // ---- the page interface (the rest: TFtpPageFrame) -------------------------------------
    void DoneFrame() override { StopFtp(); }
    bool IsRunning() const override;
    bool HandleAction(WPARAM Code, LPARAM Param) override;
    void ShowRootDir() override;

    // ---- the frame -----------------------------------------------------------------------
    void SetFtpActive(bool Active);
    void SetupServer();
    void StopFtp();
    void Deactivate() override;
    // The port the server listens on (0 while it does not).
    quint16 BoundPort() const;

    QLabel *Root_Label1 = nullptr;
    TFtpUserManager IdUserManager1;
    std::unique_ptr<TFtpServer> IdFTPServer1;

protected:
    void SwitchServer(bool Active) override { SetFtpActive(Active); }

private:
    // The handlers of the server's events (session threads).
    void ServerConnect(TFtpSession &S);
    void ServerDisconnect(TFtpSession &S);
    bool ServerUserLogin(TFtpSession &S, const QString &User, const QString &Password);
    void ServerAfterUserLogin(TFtpSession &S);
    bool ListDirectory(TFtpSession &S, const QString &Cmd, const QString &Path, const QString &Switches,
                       QList<TFtpListItem> &Items);
    bool ChangeDirectory(TFtpSession &S, const QString &Dir);
    bool MakeDirectory(TFtpSession &S, const QString &Dir);
    bool RemoveDirectory(TFtpSession &S, const QString &Dir);
    bool DeleteFile(TFtpSession &S, const QString &Path);
    int RetrieveFile(TFtpSession &S, const QString &File);
    int StoreFile(TFtpSession &S, const QString &File, bool Append);
    // Puts a completed new upload in place (or removes its temporary file); true when the
    // file stands under its name.
    bool StoreDone(TFtpSession &S, const QString &File, bool Append, bool Ok);
    bool RenameFile(TFtpSession &S, const QString &From, const QString &To);
    bool FileInfo(TFtpSession &S, const QString &Path, qint64 *Size, QDateTime *Modified);
    static QString storeKey(const TFtpSession &S, const QString &File);
    // The temporary files of the new uploads in progress (real paths): no other client lists,
    // sizes or retrieves them, only the upload's own StoreDone puts them in place.
    QSet<QString> uploadsUnderWay();

    // The session's client record with a reference taken and its time stamped, or nullptr
    // ("Client not found! - ..." logged). Create: the connect event's lookup.
    PClientListEntry lookup(const TFtpSession &S, bool Create);
    // The root-confined real path of a new or existing entry, its missing parents allowed.
    bool resolveNew(const QString &Virtual, QString *Real) const;
    // The real path of the entry itself (its parent resolved, a link not followed); false
    // when the parent leaves the root or the entry does not exist.
    bool resolveEntry(const QString &Virtual, QString *Real) const;
    // The display form of root + relative path (normalised, no leading "/").
    QString rootPath(const QString &Dir) const;

    TClSvrSettings &m_settings;
    QString m_root; // the root at start, with a final "/"
    QString m_user; // the account at start
    QString m_pw;
    bool m_hasAccount = false;
    std::atomic<qint32> m_clientId{0}; // the FTP client-id counter
    std::mutex m_storeLock;            // guards m_stores
    // New uploads in progress: session and path -> {temporary file, target}.
    QHash<QString, QPair<QString, QString>> m_stores;
};
