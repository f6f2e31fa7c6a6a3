// Automatic responses of the main windows (see the header).
#include "engine/ui/clserv_autoresp.h"

#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/thrdAutoResp.h"

// Running is cleared first, so that receive threads reading it stop handing over blocks. The
// thread must have finished before the processors are unloaded, because it uses them without a
// lock.
TClSvrAutoResponder::~TClSvrAutoResponder()
{
    if (m_thread) {
        Running = false;
        StopAutoResponsThread(m_thread);
        UnloadAutoRespProcessors();
    }
}

void TClSvrAutoResponder::ReadListWithoutPage(const QString &ListFile)
{
    if (m_page)
        return;
    ClearAutoList();
    // A failed read leaves the list unowned, so ListOwned keeps the file from being overwritten at
    // close.
    m_listOwned = ReadAutoListXml(ListFile);
}

void TClSvrAutoResponder::Refresh()
{
    Running = m_page ? m_page->IsRunning() : m_thread != nullptr;
}

void TClSvrAutoResponder::SetRunning(bool Run, HWND Wnd, qint32 MonitorIdx, TMainWindowIntf *Log)
{
    if (m_page) {
        m_page->SetRunning(Run);
        Refresh();
        return;
    }
    if (Run && !m_thread) {
        // The list and its processors change only while no engine thread runs.
        if (UnloadAutoRespProcessors() || !AutoRespList.isEmpty()) {
            LoadAutoRespProcessors(GetInstanceNo(), MonitorIdx);
            m_thread = StartAutoResponsThread(Wnd);
            if (!m_thread && Log)
                Log->LogClientMsg(QStringLiteral("start automatic response failed"), nullptr, lvError);
        }
    } else if (!Run && m_thread) {
        Running = false;
        StopAutoResponsThread(m_thread);
        UnloadAutoRespProcessors();
    }
    // Takes the state from m_thread, so a start that failed or was skipped for an empty list shows
    // as not running.
    Refresh();
}
