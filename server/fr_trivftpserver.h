// The TFTP page of the server's main window, TTftp_Frame: it runs the TFTP server of the
// platform layer (IdTrivialFTPServer1) on one root directory, from which TFTP clients read
// files and into which they write them, and shows that directory in its list.
//
// The frame works on the settings value its maker (the main window) hands it. Threads: start,
// stop and the list belong to the GUI thread. The read, write and transfer-complete events run
// on the server's transfer threads, several at a time; they use the root taken at start (never
// the settings value), the thread-safe log routine, the posted action message and the locked
// table of the writes in progress. Stopping waits for every transfer thread.
//
// Names are cut to their last part, so only files directly inside the root are served; a
// name whose real path leaves the root (a link) is refused. A write goes into a hidden
// temporary file beside its target and replaces the target only when the transfer completed,
// so a broken upload never destroys the file it was to replace. File names enter the log
// through PeerLogText; requests refused for want of a transfer slot (all taken, or too many
// from one address) are logged as "TFTP request refused: <reason> - <address>:<port> <name>".
#pragma once

#include "engine/clserv_settings.h"
#include "platform/TftpServer.h"
#include "server/fr_ftpserverpage.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

class TTftp_Frame : public TFtpPageFrame {
    Q_OBJECT
public:
    // The page works on Settings (the main window's value, which outlives it).
    explicit TTftp_Frame(TClSvrSettings &Settings, QWidget *parent = nullptr);
    ~TTftp_Frame() override;

    // ---- the page interface (the rest: TFtpPageFrame) -------------------------------------
    void DoneFrame() override { StopTftp(); }
    bool IsRunning() const override;
    void ShowRootDir() override;

    // ---- the frame -----------------------------------------------------------------------
    void SetTftpActive(bool Active);
    void SetBinding();
    void StopTftp();
    void Deactivate() override;
    void EmptyMethod() {}
    // root (with a final "/") + the last part of Name ("\" taken as "/"); empty when no name
    // is left.
    static QString PrepareFileName(const QString &Root, const QString &Name);
    quint16 BoundPort() const;

    std::unique_ptr<TTftpServer> IdTrivialFTPServer1;

protected:
    void SwitchServer(bool Active) override { SetTftpActive(Active); }

private:
    int ReadFile(const TTftpRequest &Req, QString *ErrorText);
    int WriteFile(const TTftpRequest &Req, QString *ErrorText);
    void TransferComplete(const TTftpRequest &Req, bool Ok);
    static QString transferKey(const TTftpRequest &Req);

    TClSvrSettings &m_settings;
    QString m_root;    // the root at start, with a final "/"
    std::mutex m_lock; // guards m_writes
    // Writes in progress: transfer key -> {temporary file, target}.
    QHash<QString, QPair<QString, QString>> m_writes;
};
