/*
 * Carries rack messages in both directions between byte streams and a notification window. An
 * incoming stream is parsed into a record and queued under a lock; the receive thread takes
 * records from the front and posts them to the window, which then owns them. Sending builds header
 * and payload in one shared buffer, hands it to the client, optionally logs it and notifies the
 * same window. All of this shares one state object, whose queue and log drop their oldest entries
 * beyond a limit.
 */
#include "core/ipcrack_datadefs.h"

#include "platform/SimpleIPC.h"

#include <QtEndian>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr size_t kThreadStack = 4 * 1024 * 1024;

// The queue and the log bring their own locks, sendMtx guards outStream and threadMtx guards
// receiveCtl. The two atomics are used from several threads without a lock.
struct UnitState {
    TThreadList<PIpcRackMsgData> queue;
    TThreadList<PIpcLog> sendLog;
    std::mutex sendMtx; // the outgoing stream is shared: one sender at a time
    QByteArray outStream;
    std::mutex threadMtx;
    // The control is kept instead of the thread pointer, because the thread frees itself when it
    // ends and a stored pointer could then dangle.
    std::shared_ptr<TThreadControl> receiveCtl;
    std::atomic<HWND> notifyWindow{0};
    std::atomic<qint64> peekCount{0};
};

// Alive for the whole run and never destroyed, so a free-on-terminate thread still ending
// at program exit never touches a freed list.
UnitState &state()
{
    static UnitState *s = new UnitState();
    return *s;
}

// The caller must hold the queue's lock. The oldest records go first and are freed here, since the
// queue owns what it holds.
void trimLocked(QList<PIpcRackMsgData> &list)
{
    while (list.size() > IpcRackQueueKeep)
        delete list.takeFirst();
}

QString hex2(quint32 v)
{
    // Only the low byte is shown, padded to two digits: 7 gives "07" and 0x1A5 gives "A5".
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QByteArray TIpcRackMsgHeader::ToBytes() const
{
    // The zero fill matters: bytes 5 to 7 and 13 to 15 are not written below and go out as 0.
    // Integers are little-endian on any machine, so a PayloadLen of 300 becomes 2C 01 00 00 from
    // offset 16.
    QByteArray b(IpcRackHeaderSize, '\0');
    char *p = b.data();
    qToLittleEndian<qint32>(SenderId, p);
    p[4] = char(RackIndex);
    qToLittleEndian<qint32>(ClientIndex, p + 8);
    p[12] = char(MsgCode);
    qToLittleEndian<qint32>(PayloadLen, p + 16);
    return b;
}

bool TIpcRackMsgHeader::FromBytes(const QByteArray &data, TIpcRackMsgHeader &header)
{
    // Too short a stream leaves header untouched. Longer data is accepted, and PayloadLen is taken
    // over unchecked, so the caller has to test its range.
    if (data.size() < IpcRackHeaderSize)
        return false;
    const char *p = data.constData();
    header.SenderId = qFromLittleEndian<qint32>(p);
    header.RackIndex = quint8(p[4]);
    header.ClientIndex = qFromLittleEndian<qint32>(p + 8);
    header.MsgCode = quint8(p[12]);
    header.PayloadLen = qFromLittleEndian<qint32>(p + 16);
    return true;
}

TThreadList<PIpcRackMsgData> &IpcRackMsgQueue()
{
    return state().queue;
}

TThreadList<PIpcLog> &IpcSendLog()
{
    return state().sendLog;
}

void SetIpcRackNotifyWindow(HWND handle)
{
    state().notifyWindow.store(handle);
}

HWND IpcRackNotifyWindow()
{
    return state().notifyWindow.load();
}

qint64 IpcPeekMsgCount()
{
    return state().peekCount.load();
}

bool QueueIpcRackMsg(const QByteArray &stream)
{
    auto *msg = new TIpcRackMsgData();
    if (!TIpcRackMsgHeader::FromBytes(stream, msg->Header)) {
        delete msg;
        return false;
    }
    const qint32 announced = msg->Header.PayloadLen;
    // A length that is zero, negative or at the limit and above leaves the payload empty, yet the
    // record is still queued with its header.
    if (announced > 0 && announced < IpcRackPayloadLimit) {
        // Never beyond the end of the message, whatever the header claims.
        const qint64 available = stream.size() - IpcRackHeaderSize;
        // If the header announces 50 bytes and only 30 follow it, 30 are copied; surplus bytes
        // after the announced length are ignored.
        msg->Payload = stream.mid(IpcRackHeaderSize, int(qMin<qint64>(announced, available)));
    }
    TThreadList<PIpcRackMsgData>::Guard g(state().queue);
    // Trimming precedes the append, so the queue can hold one record more than IpcRackQueueKeep
    // afterwards.
    trimLocked(*g);
    g->append(msg);
    return true;
}

void TrimIpcRackQueue()
{
    TThreadList<PIpcRackMsgData>::Guard g(state().queue);
    trimLocked(*g);
}

void ClearIpcRackQueue()
{
    TThreadList<PIpcRackMsgData>::Guard g(state().queue);
    // Frees the records but leaves their pointers in the list, so the clear must follow under the
    // same lock.
    qDeleteAll(*g);
    g->clear();
}

TIpcReceiveThread::TIpcReceiveThread(TThreadList<PIpcRackMsgData> *queue) : TThread(true), m_queue(queue)
{
    SetFreeOnTerminate(true);
    SetStackSize(kThreadStack);
}

void TIpcReceiveThread::Execute()
{
    while (!Terminated()) {
        if (m_queue) {
            // At most one record leaves per pass, and the guard ends before the sleep, so threads
            // that queue messages are not held up by the pause. With 10 ms per pass, a backlog of
            // 50 takes at least half a second.
            TThreadList<PIpcRackMsgData>::Guard g(*m_queue);
            if (!g->isEmpty()) {
                PIpcRackMsgData msg = g->takeFirst();
                // The record changes owner with the message; one that reaches no window is freed.
                if (!PostMessage(state().notifyWindow.load(), WM_IPCRACK_RECEIVED, WPARAM(msg->Header.MsgCode),
                                 LPARAM(reinterpret_cast<quintptr>(msg))))
                    delete msg;
            }
        }
        Sleep(10);
    }
}

void SetIpcReceiveThread(bool active)
{
    UnitState &s = state();
    std::lock_guard<std::mutex> lk(s.threadMtx);
    // A running thread is told to stop but not waited for, so it may finish a last pass beside its
    // successor. Both take records under the queue's lock, so no record is posted twice.
    if (s.receiveCtl) {
        s.receiveCtl->Terminate();
        s.receiveCtl.reset();
    }
    if (!active)
        return;
    auto *t = new TIpcReceiveThread(&s.queue);
    t->SetPriority(IpcThreadPriorityLowest);
    // Fetched before Start, because a started thread may end and free itself at any moment.
    auto ctl = t->Control();
    if (t->Start())
        s.receiveCtl = ctl;
    else
        delete t;
}

bool IpcReceiveThreadRunning()
{
    UnitState &s = state();
    std::lock_guard<std::mutex> lk(s.threadMtx);
    // After a stop this answers false at once, even while the old loop is still finishing, since
    // the control has been dropped.
    return s.receiveCtl && !s.receiveCtl->Finished();
}

TIpcPeekMsgThread::TIpcPeekMsgThread(TSimpleIPCServer *server) : TThread(true), m_server(server)
{
    SetFreeOnTerminate(true);
    SetStackSize(kThreadStack);
}

void TIpcPeekMsgThread::Execute()
{
    while (!Terminated()) {
        // The server is not owned by the thread and must outlive it. Only a peek that answers true
        // is counted.
        if (m_server && m_server->Active() && m_server->PeekMessage(0, true))
            state().peekCount.fetch_add(1);
        Sleep(10);
    }
}

bool SendIpcRackMsg(TSimpleIPCClient *client, const QString &serverId, qint32 senderId, qint32 msgCode,
                    qint32 rackIndex, qint32 clientIndex, const QByteArray *payload, bool log)
{
    UnitState &s = state();
    bool sent = false;
    {
        // Held from filling the buffer until SendMessage returns; otherwise a second sender could
        // overwrite outStream in between.
        std::lock_guard<std::mutex> lk(s.sendMtx);
        TIpcRackMsgHeader h;
        h.SenderId = senderId;
        // Only the low byte travels, so 300 is sent as 44, while the log entry below shows the
        // full number.
        h.RackIndex = quint8(rackIndex);
        h.ClientIndex = clientIndex;
        h.MsgCode = quint8(msgCode);
        h.PayloadLen = payload ? qint32(payload->size()) : 0;
        s.outStream = h.ToBytes();
        if (payload)
            s.outStream.append(*payload);
        // Without a client the function ends here, with neither a log entry nor a notification.
        if (!client)
            return false;
        if (!serverId.isEmpty())
            client->SetServerID(serverId);
        if (client->ServerRunning()) {
            // An open connection is reused, and it stays open after the send.
            if (!client->Active())
                client->Connect();
            if (client->Active())
                sent = client->SendMessage(mtUnknown, s.outStream);
        }
    }
    // The entry is written whether or not the send succeeded; only the return value tells the
    // difference. The send lock is already released here.
    if (log) {
        auto *entry = new TIpcLog();
        entry->RackIndex = rackIndex;
        entry->ClientIndex = clientIndex;
        entry->Text = QStringLiteral("IPC send:") + IpcRackMsgName(msgCode) + QStringLiteral(" RI[") +
                      QString::number(rackIndex) + QStringLiteral("] CI[") + QString::number(clientIndex) +
                      QStringLiteral("] ") + IpcPeerName(senderId);
        TThreadList<PIpcLog>::Guard g(s.sendLog);
        while (g->size() > IpcRackQueueKeep)
            delete g->takeFirst();
        g->append(entry);
    }
    PostMessage(s.notifyWindow.load(), senderId != 0 ? WM_IPCRACK_SENT_PEER : WM_IPCRACK_SENT_RACK, IpcRackSentCode, 0);
    return sent;
}

void ClearIpcLog()
{
    TThreadList<PIpcLog>::Guard g(state().sendLog);
    qDeleteAll(*g);
    g->clear();
}

QString IpcPeerName(qint32 id)
{
    // Only the low four bits select the name: 0x12 gives 2, "ZEL-CLIENT", and 0x15 gives "unk_id
    // [0x05]".
    switch (id & 0x0F) {
    case 0: return QStringLiteral("ZEL-RACK");
    case 1: return QStringLiteral("ZEL-SERVER");
    case 2: return QStringLiteral("ZEL-CLIENT");
    default: return QStringLiteral("unk_id [0x") + hex2(quint32(id & 0x0F)) + QStringLiteral("]");
    }
}

QString IpcRackMsgName(qint32 code)
{
    switch (code) {
    case IpcRackCodeAyt: return QStringLiteral("AYT");
    case IpcRackCodeAytResp: return QStringLiteral("AYTRESP");
    case IpcRackCodeConn: return QStringLiteral("CONN");
    case IpcRackCodeData: return QStringLiteral("DATA");
    case IpcRackCodeClose: return QStringLiteral("CLOSE");
    case IpcRackCodeRackAck: return QStringLiteral("RACKACK");
    case IpcRackCodeMount: return QStringLiteral("MOUNT");
    case IpcRackCodeUnmount: return QStringLiteral("UNMOUNT");
    case IpcRackCodeMountAck: return QStringLiteral("MOUNTACK");
    // The whole code is compared above, but only its low byte is printed.
    default: return QStringLiteral("unk_msg [0x") + hex2(quint32(code)) + QStringLiteral("]");
    }
}

void DoneIpcRackData()
{
    // The thread is asked to stop before the queue is emptied. Records already posted belong to
    // the window and are not freed here.
    SetIpcReceiveThread(false);
    ClearIpcRackQueue();
    ClearIpcLog();
}
