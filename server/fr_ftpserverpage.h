// What the FTP page (TFtpServer_Frame) and the TFTP page (TTftp_Frame) of the server's main
// window share, TFtpPageFrame: the hidden action panel above the directory panel with the list
// of the served root (DirList_Frame1), the switch of the page's server with its log lines and
// action messages, and the page's log and post routines. Also OpenRegularFile, the open both
// servers hand their transfers, and PeerLogText, the form in which every text a peer controls
// (user names, paths, file names) enters the log: control characters as ".", the rule of the
// traffic lines (core/trafficlog.h), so no peer can clear a terminal that shows the log or
// start a forged line.
//
// The directory list is refreshed with RequestDirRefresh: the directory is read on a thread of
// its own, never on the GUI thread; refreshes asked for while one runs are done together once
// it ends (after a short pause), and the list is rebuilt only when what it would show differs
// from what it shows. So a busy server with a large root (each listing asks for a refresh)
// never stalls the window.
//
// The main window the frame logs to, posts to and enters its clients in is the window that
// makes it (the frame's first parent, MainForm()); a frame made without one logs to the
// program's log only and posts nothing.
//
// Threads: the panels, the switch and RequestDirRefresh belong to the GUI thread; log and post
// may be called from the servers' session and transfer threads (the log routine is thread-safe,
// post only posts).
#pragma once

#include "engine/ui/clserv_mainwnd.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QTimer;
class QVBoxLayout;
class TDirList_Frame;
class TFuncThread;

namespace zelserver {
class TZelServer_MainForm;
} // namespace zelserver

class TFtpPageFrame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    ~TFtpPageFrame() override;
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override { ShowRootDir(); }
    // A stop of a server that does not run (a protocol change) is silent.
    void SetRunning(bool Active) override;
    virtual void Deactivate() = 0;

    QWidget *FtpAction_Panel = nullptr;
    QWidget *FtpDir_Panel = nullptr;
    TDirList_Frame *DirList_Frame1 = nullptr;

    // Reads the list's current directory off the GUI thread and shows it (see above).
    void RequestDirRefresh();
    // True from a request until its list is shown.
    bool DirRefreshPending() const { return m_refreshBusy; }
    // Pause between a refresh and the next, collecting the requests that come meanwhile.
    static constexpr int DirRefreshPauseMs = 250;
    // The main window that made the frame (nullptr: none); it outlives the frame's servers.
    zelserver::TZelServer_MainForm *MainForm() const { return m_main; }

protected:
    // Name: the frame's objectName; ListWidth: the width of the list's last column. A parent
    // that is the server's main window becomes the frame's main window.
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

private:
    zelserver::TZelServer_MainForm *const m_main;
    // One list line as FillDirListView makes it.
    struct TDirRow {
        QString Name, Size, Time;
        int Image = 0;
        bool operator==(const TDirRow &) const = default;
    };
    void startDirRead();
    void dirRead(const QString &Dir, const QList<TDirRow> &Rows);
    std::unique_ptr<TFuncThread> m_dirReader;
    QTimer *m_refreshTimer = nullptr;
    bool m_refreshBusy = false;
    bool m_refreshAgain = false;
    bool m_closing = false;
};

// Text from a peer as the log takes it: control characters as "." (AppendTrafficText).
QString PeerLogText(const QString &Text);

// A regular file opened with flags (O_NONBLOCK while opening, so a FIFO never blocks; a link
// as the last part refused), or -1.
int OpenRegularFile(const QString &Path, int Flags);
