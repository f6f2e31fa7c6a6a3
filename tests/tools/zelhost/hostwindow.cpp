#include "tests/tools/zelhost/hostwindow.h"

#include "core/datadefs_log.h"
#include "engine/gen_datadefs_clserv.h"
#include "core/progprofile.h"
#include "engine/thrdAutoResp.h"
#include "platform/TThread.h"
#include "tests/tools/zelhost/hostautoresp.h"
#include "tests/tools/zelhost/hostlog.h"

#include <cstdio>

THostWindow::THostWindow(const THostOptions &opts) : m_opts(opts), m_session(ClSvrSettings)
{
    // The automatic responses' state (hostautoresp.h) decides whether received blocks are
    // queued for them.
    m_session.SetAutoRespFlag(HostAutoRespRunning());
    if (m_opts.Echo) {
        // On the receiving thread, after the block's "rcvd" line: the block goes straight back.
        connect(
            &m_session, &TClSvrSession::BlockReceived, this,
            [this](TConnection *sender, const QByteArray &block, PClientListEntry client) {
                m_session.SendReply(sender, block, client);
            },
            Qt::DirectConnection);
    }
    // The printer keeps up with a flood: a receiving thread waits while the log queue is
    // nearly full rather than have its oldest lines dropped.
    connect(
        &m_session, &TClSvrSession::BlockReceived, this, [] { HostWaitForLogRoom(); }, Qt::DirectConnection);
}

THostWindow::~THostWindow()
{
    m_winHandle.Drop();
    FreeServer();
    ClearClientList();
}

void THostWindow::PrintLine(const QString &line)
{
    HostLine(line);
}

bool THostWindow::OpenServer()
{
    // The host's lines are the server program's without the text part; --nohex leaves out the
    // data altogether.
    LogProps.EntryHex = !m_opts.NoHex;
    LogProps.EntryStr = false;
    TClSvrEndpoint ep;
    ep.Port = m_opts.Port;
    ep.Bind = m_opts.Bind;
    if (m_opts.Bind) {
        ep.Ip = m_opts.BindAddr;
        ep.BindIp = m_opts.BindAddr;
    }
    m_session.MaxClients = 0;
    m_session.ConnectionLimit = m_opts.MaxClients;
    m_session.CreateServer(!m_opts.Udp, ep);
    if (!m_session.Open(ep)) {
        TServer *s = m_session.Server();
        std::fprintf(stderr, "zelhost: open failed: error:%d(%s)\n", s->LastError(), qPrintable(s->LastErrorText()));
        return false;
    }
    TServer *s = m_session.Server();
    std::fprintf(stderr, "zelhost: listening on %s:%d\n", qPrintable(s->GetLocalIp()), s->GetLocalPort());
    return true;
}

void THostWindow::FreeServer()
{
    if (!m_session.Server())
        return;
    // The end of every client and of the server is still reported (and printed) before the
    // server object goes.
    m_session.Close();
    for (int i = 0; i < 1000 && ConnectionThreadCount() > 0; ++i) {
        HostDrainLog();
        TThread::Sleep(10);
    }
    m_session.FreeServer();
}

HWND THostWindow::Handle() const
{
    return m_winHandle.Handle();
}

void THostWindow::LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level)
{
    TClSvrSession::LogClientMsg(text, client, level);
}

void THostWindow::SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                               PDataPacket packet)
{
    TClSvrTelegram t;
    if (!ClSvrPrepareTelegram(text, origText, isText, packet, false, &t))
        return;
    if (client)
        m_session.SendToClientEntry(t, client);
    else
        m_session.SendToAllClients(t);
}

bool THostWindow::IsConnectionActive() const
{
    return m_session.IsActive();
}

bool THostWindow::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        if (m->Msg == ProgramProfile().MsgAction && m->WParam == AutoRespActionAnswers)
            SendAutoRespAnswers(this);
        return true;
    }
    return QObject::event(e);
}
