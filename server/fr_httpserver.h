// The HTTP page of the server's main window: owns the web server (server/cl_httpserver.h) for
// the window's whole life, fills it from the HTTP settings at every start, shows the web root,
// the request and answer counters and the open connections, and connects the server's two
// callbacks: the log callbacks to the log queue (a request's lines under one lock of it), the
// pre-processing hook to the data processor chosen in the frame's processor bar. The bottom bar
// shows each counter under its caption, white captions and light values on black, so that it
// fits the main window's default size.
//
// The frame works on the settings value its maker (the main window) hands it; the web server
// gets a copy of the HTTP settings at every start. Threads: everything runs on the GUI thread
// except OnServerLog and PreProcessUri, which the server calls on its listener and connection
// threads. PreProcessUri works on a copy of the processor's library handle and parameters that
// the GUI thread refreshes under m_procLock whenever the bar changes; calls into the processor
// are made one at a time under that lock. While the server's threads wait for room in the log
// queue they ask the log window, through a queued call, for one more drain pass. The connection
// count is shown at most every SessionShowMs, as each caption change repaints its label.
#pragma once

#include "engine/clserv_settings.h"
#include "engine/ui/clserv_mainwnd.h"
#include "server/cl_httpserver.h"

#include <QWidget>
#include <memory>
#include <mutex>

class QLabel;
class QTimer;
class QTreeWidget;
class TBevelLabel;
class TCanvasPanelEx;
class TDirList_Frame;
class TLedLabel;
class TPreProcessor_Frame;

class THttpServer_Frame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    // The page works on Settings (the main window's value, which outlives it).
    THttpServer_Frame(TClSvrSettings &Settings, QWidget *owner, PClSvrPreProcessor slot);
    ~THttpServer_Frame() override;

    // TClSvrPageFrame
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    void SetRunning(bool Active) override { SetHttpActive(Active); }
    bool IsRunning() const override { return m_server && m_server->Active(); }
    bool HandleAction(WPARAM Code, LPARAM Param) override;
    void ShowRootDir() override;
    bool IsProcessorLoaded() const override;
    void SetProcessorActive(bool Active) override;
    void ClearProcessor() override;

    void SetHttpActive(bool Start);
    void ShowStatus();
    void ApplyProcSlot();
    void Reset_TB1Click();
    // The server object (nullptr before InitFrame and after DoneFrame).
    THttpServer *Server() const { return m_server.get(); }

    QTreeWidget *Http_VST = nullptr;
    QWidget *FtpDir_Panel = nullptr;
    TDirList_Frame *DirList_Frame1 = nullptr;
    QWidget *Bottom_Panel = nullptr;
    TBevelLabel *HTTPS_Label = nullptr;
    TBevelLabel *SSL_Label = nullptr;
    TBevelLabel *Req_Label = nullptr;
    TBevelLabel *Resp_Label = nullptr;
    TBevelLabel *Session_Label = nullptr;
    TLedLabel *ReqData_LED = nullptr;
    TLedLabel *RespData_LED = nullptr;
    TCanvasPanelEx *Reset_TB1 = nullptr;
    QTimer *Status_Timer = nullptr;

    // Set by the main window at start: whether the TLS library could be used.
    static bool TlsInitialised;

private:
    void OnServerLog(void *sender, PLogListEntry log);
    void PreProcessUri(void *sender, THttpUri *uri);
    void OnProcChanged();
    void OnProcParamsChanged();
    void refreshProcCopy();
    void placeProcPanel();
    bool eventFilter(QObject *obj, QEvent *ev) override;

    // The connection count of the latest code 30; shown at once, then at most every
    // SessionShowMs while it keeps changing (each caption change repaints the label).
    void showSessionCount();
    static constexpr int SessionShowMs = 100;
    qint64 m_sessionCount = 0;
    QTimer *m_sessionTimer = nullptr;

    TClSvrSettings &m_settings;
    QWidget *m_owner;
    PClSvrPreProcessor m_slot;
    std::unique_ptr<THttpServer> m_server;
    TPreProcessor_Frame *m_proc = nullptr;
    // What the connection threads use of the processor, refreshed on the GUI thread.
    struct ProcCopy {
        TLibHandle Lib;
        QString Params;
    };
    std::shared_ptr<std::mutex> m_procLock = std::make_shared<std::mutex>();
    std::shared_ptr<ProcCopy> m_procCopy = std::make_shared<ProcCopy>();
};
