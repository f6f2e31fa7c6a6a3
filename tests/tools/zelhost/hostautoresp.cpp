#include "tests/tools/zelhost/hostautoresp.h"

#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/thrdAutoResp.h"
#include "tests/tools/zelhost/hostwindow.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

namespace {

// State of the receive path, shared with the connection threads.
std::atomic<bool> g_running{false};
std::atomic<TConnection *> g_conn{nullptr};

QString clientPrefix(const TClientListEntry &c)
{
    const QString addr = LongIntToIp(c.IpAddr) + QLatin1Char('.') + QString::number(c.IpPort);
    if (c.ClientId != -1)
        return QLatin1Char('[') + QString::number(c.ClientId) + QStringLiteral("]-") + addr + QLatin1Char(' ');
    return addr + QLatin1Char(' ');
}

// The client record of a peer (TCP by client id, UDP by address and port), made when new.
// The caller gets a reference of its own (taken under the list's lock) and gives it back with
// ReleaseClientListEntry.
PClientListEntry findClient(TConnection *sender, qint32 id, qint32 ip, qint32 port)
{
    const bool tcp = sender->IsTcp;
    TThreadList<PClientListEntry>::Guard g(ClientList);
    for (PClientListEntry c : *g) {
        if (tcp ? c->ClientId == id : (c->ClientId == -1 && c->IpAddr == ip && c->IpPort == port)) {
            AddRefClientListEntry(c);
            return c;
        }
    }
    auto *c = new TClientListEntry;
    InitClientListEntry(c);
    c->bActive = true;
    c->bChecked = true;
    c->ClientId = tcp ? id : -1;
    c->IpAddr = ip;
    c->IpPort = port;
    QString peerIp;
    qint32 peerPort = 0;
    if (tcp && sender->GetClientPeer(id, &peerIp, &peerPort)) {
        c->IpAddr = IpToLongInt(peerIp);
        c->IpPort = peerPort;
    }
    c->LastTime = QDateTime::currentDateTime();
    g->append(c);
    AddRefClientListEntry(c);
    return c;
}

} // namespace

QString TakeAutoRespOptions(QStringList *args, THostAutoRespOptions *opts)
{
    QStringList rest;
    for (qsizetype i = 0; i < args->size(); ++i) {
        const QString a = args->at(i);
        if (a == QLatin1String("--autoresp") || a == QLatin1String("--preproc")) {
            if (i + 1 >= args->size())
                return a + QStringLiteral(" needs a file");
            (a == QLatin1String("--autoresp") ? opts->ListFile : opts->ProcFile) = args->at(++i);
        } else {
            rest << a;
        }
    }
    *args = rest;
    return QString();
}

void HostAutoRespData(TConnection *sender, const char *data, qint32 size, qint32 id, qint32 ip, qint32 port)
{
    if (!g_running.load() || !sender || size <= 0)
        return;
    g_conn.store(sender);
    const PClientListEntry client = findClient(sender, id, ip, port);
    QueueAutoRespInput(BufferToHex(data, size), client);
    ReleaseClientListEntry(client);
}

THostAutoResp::THostAutoResp(const THostAutoRespOptions &opts) : m_opts(opts) {}

THostAutoResp::~THostAutoResp()
{
    m_winHandle.Drop();
    Stop();
    ClearAutoRespInList();
    ClearAutoRespOutList();
    ClearAutoList();
    ClearPreProcList(&PreProcList);
    ClearClientList();
}

bool THostAutoResp::Start()
{
    if (m_opts.ListFile.isEmpty())
        return true;
    if (ConfigDir.isEmpty())
        ConfigDir = GetConfigDir();
    QDir().mkpath(ConfigDir);
    const QString procFile = m_opts.ProcFile.isEmpty() ? ConfigDir + QStringLiteral("ZelServerPreproc.xml")
                                                       : m_opts.ProcFile;
    QString error;
    if (!ReadPreprocListXml(procFile, &PreProcList, &error)) {
        std::fprintf(stderr, "zelhost: read processor list failed: %s\n", qPrintable(error));
        return false;
    }
    if (!QFileInfo(m_opts.ListFile).isFile()) {
        std::fprintf(stderr, "zelhost: no automatic-response list %s\n", qPrintable(m_opts.ListFile));
        return false;
    }
    if (!ReadAutoListXml(m_opts.ListFile, &error)) {
        std::fprintf(stderr, "zelhost: read automatic-response list failed: %s\n", qPrintable(error));
        return false;
    }
    if (!UnloadAutoRespProcessors()) {
        std::fprintf(stderr, "zelhost: no active automatic-response entry\n");
        return true;
    }
    LoadAutoRespProcessors(GetInstanceNo(), 1);
    m_thread = StartAutoResponsThread(m_winHandle.Handle());
    if (!m_thread) {
        std::fprintf(stderr, "zelhost: start automatic response failed\n");
        return false;
    }
    g_running.store(true);
    std::fprintf(stderr, "zelhost: automatic response on (%d entries)\n", int(AutoRespList.size()));
    return true;
}

void THostAutoResp::Stop()
{
    g_running.store(false);
    StopAutoResponsThread(m_thread);
    UnloadAutoRespProcessors();
    g_conn.store(nullptr);
}

void THostAutoResp::LogClientMsg(const QString &text, PClientListEntry client, TLogLevel)
{
    THostWindow::PrintLine((client ? clientPrefix(*client) : QString()) + text);
}

void THostAutoResp::SendToClient(const QString &text, const QString &, bool isText, PClientListEntry client,
                                 PDataPacket packet)
{
    TConnection *conn = g_conn.load();
    if (!conn || !client || packet || text.isEmpty() || !conn->Active.load())
        return;
    QByteArray bytes;
    qint32 len = 0;
    if (isText)
        bytes = text.toUtf8();
    else if (!HexToBuffer(NormalizeHexStr(text), bytes, len))
        return;
    if (conn->IsTcp)
        conn->SendBufferToClient(client->ClientId, bytes.constData(), qint32(bytes.size()));
    else
        conn->SendTo(bytes.constData(), qint32(bytes.size()), client->IpAddr, client->IpPort);
    client->TxBytes += bytes.size();
    LogClientMsg(QStringLiteral("send: [") + QString::number(bytes.size()) + QStringLiteral("] ") + BufferToHex(bytes),
                 client, lvInfo);
}

bool THostAutoResp::IsConnectionActive() const
{
    TConnection *conn = g_conn.load();
    return conn && conn->Active.load();
}

bool THostAutoResp::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        if (m->Msg == ProgramProfile().MsgAction && m->WParam == AutoRespActionAnswers)
            SendAutoRespAnswers(this);
        return true;
    }
    return QObject::event(e);
}
