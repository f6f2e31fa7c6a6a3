// What the FTP page (TFtpServer_Frame) and the TFTP page (TTftp_Frame) of the server's main
// window share, TFtpPageFrame: the hidden action panel above the directory panel with the list
// of the served root (DirList_Frame1), the switch of the page's server with its log lines and
// action messages, and the page's log and post routines. Also OpenRegularFile, the open both
// servers hand their transfers.
//
// Threads: the panels and the switch belong to the GUI thread; log and post may be called from
// the servers' session and transfer threads (the log routine is thread-safe, post only posts).
#pragma once

#include "engine/ui/clserv_mainwnd.h"

#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class TDirList_Frame;

class TFtpPageFrame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override { ShowRootDir(); }
    // A stop of a server that does not run (a protocol change) is silent.
    void SetRunning(bool Active) override;
    virtual void Deactivate() = 0;

    QWidget *FtpAction_Panel = nullptr;
    QWidget *FtpDir_Panel = nullptr;
    TDirList_Frame *DirList_Frame1 = nullptr;

protected:
    // Name: the frame's objectName; ListWidth: the width of the list's last column.
    TFtpPageFrame(QWidget *parent, const QString &Name, int ListWidth);

    // The page's own switch (SetFtpActive, SetTftpActive).
    virtual void SwitchServer(bool Active) = 0;
    // The switch both pages make: on, Setup first; Line logged, the window told (2); then off
    // (Deactivate), or Start, whose failure is logged as "General Error : activate <Proto> -
    // try to start as Admin" and "<Proto> start failed: <reason>" and reported (3, 1).
    void switchServer(bool Active, const QString &Line, const QString &Proto, const std::function<void()> &Setup,
                      const std::function<bool(int *, QString *)> &Start);
    // Logs Line without a client (level 3).
    void log(const QString &Line) const;
    void post(WPARAM Code, LPARAM Param = 0) const;

    // The layout of FtpDir_Panel, the list its last entry.
    QVBoxLayout *m_dirLayout = nullptr;
};

// A regular file opened with flags (O_NONBLOCK while opening, so a FIFO never blocks; a link
// as the last part refused), or -1.
int OpenRegularFile(const QString &Path, int Flags);
