// Automatic responses of the server and client main windows: through the automatic-response
// page when one is registered, else on an engine thread the window runs itself over the list
// it read (so AutoResp works before the page lands). Also the state the receive threads read
// (Running) instead of the page or the thread object. A window without the page reads the
// list itself and only then writes it back (a list nobody read is never written over its
// file). GUI thread only, except Running.
#pragma once

#include "engine/ui/clserv_mainwnd.h"
#include "platform/TThread.h"

#include <atomic>
#include <memory>

class TClSvrAutoResponder {
public:
    ~TClSvrAutoResponder();

    // The page of the window (nullptr without one); set once the frames are made.
    void SetPage(TClSvrPageFrame *Page) { m_page = Page; }
    // Without the page: ListFile (the window's AutoListFn) read into AutoRespList (emptied
    // first).
    void ReadListWithoutPage(const QString &ListFile);
    // Whether the list file is to be written at close (the page or this read it).
    bool ListOwned() const { return m_page || m_listOwned; }
    // On or off; without the page the engine runs when at least one entry is there or active.
    // Wnd is the window the engine posts to, MonitorIdx the monitor of processor dialogs.
    void SetRunning(bool Run, HWND Wnd, qint32 MonitorIdx, TMainWindowIntf *Log);
    // Takes the page's state again (after the page's own Start button may have changed it).
    void Refresh();
    // The state as last taken on the GUI thread; any thread.
    std::atomic<bool> Running{false};

private:
    TClSvrPageFrame *m_page = nullptr;
    bool m_listOwned = false;
    std::shared_ptr<TThreadControl> m_thread;
};
