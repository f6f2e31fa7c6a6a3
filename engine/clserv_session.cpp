// The client/server session: the base with the waiting action, totals and traffic lines, and
// the telegram forms of the send path. The server and client kinds are in
// clserv_session_server.cpp and clserv_session_client.cpp.
#include "engine/clserv_session.h"
#include "core/localnow.h"

#include "core/GenRout.h"
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "core/trafficlog.h"
#include "engine/clserv_traffic.h"
#include "engine/thrdAutoResp.h"

TClSvrSession::TClSvrSession(TClSvrSettings &Settings, QObject *Parent)
    : QObject(Parent), m_guard(this), m_settings(&Settings)
{
    initGuard();
}

TClSvrSession::TClSvrSession(const TClSvrOwnLog &Own, QObject *Parent)
    : QObject(Parent), m_guard(this), m_ownSettings(true), m_ownLog(Own)
{
    initGuard();
}

TClSvrSettings &TClSvrSession::Settings() const
{
    Q_ASSERT(m_settings);
    return *m_settings;
}

void TClSvrSession::initGuard()
{
    m_guard.setObjectName(QStringLiteral("ServerAction_Timer"));
    m_guard.setInterval(1000);
    connect(&m_guard, &QTimer::timeout, this, [this] { GuardTimeout(); });
}

TClSvrSession::~TClSvrSession() = default;

bool TClSvrSession::IsActive() const
{
    TConnection *c = Connection();
    return c && c->Active.load();
}

void TClSvrSession::ResetTotals()
{
    ReceivedTotal = 0;
    SentTotal = 0;
}

void TClSvrSession::QueueAutoRespInput(const QString &HexText, PClientListEntry Client) const
{
    // The owner's responder state as last set on its thread.
    if (AutoRespOn())
        ::QueueAutoRespInput(HexText, Client);
}

void ClSvrReadProcLists(const TClSvrSettings &S)
{
    ReadPreprocListXml(PreProcListFileName, &PreProcList);
    ReadClSvrProcsXml(S.ClSvrProcFile, &ClSvrProcList);
    if (ClSvrProcList.size() < 6)
        AddDefaultClSvrProcs(&ClSvrProcList);
}

void ClSvrWriteAndFreeProcLists(const TClSvrSettings &S)
{
    WriteClSvrProcsXml(S.ClSvrProcFile, &ClSvrProcList);
    ClearClSvrProcList(&ClSvrProcList);
    ClearPreProcList(&PreProcList);
    ClearAutoRespInList();
    ClearAutoRespOutList();
}

void TClSvrSession::LogClientMsg(const QString &Text, PClientListEntry Client, TLogLevel Level)
{
    QueueLog(ClSvrClientPrefix(Client) + Text, Level, true, LocalNow());
}

void TClSvrSession::queueTraffic(const char *Kind, const QByteArray &Data, PClientListEntry Client)
{
    // The line of ClSvrTrafficLine; its hex and text are made by the log's consumers.
    QueueTrafficLog(ClSvrClientPrefix(Client) + QLatin1String(Kind) + QStringLiteral(": [") +
                        QString::number(Data.size()) + QLatin1Char(']'),
                    Data, LogProps.EntryHex, LogProps.EntryStr, lvInfo);
}

void TClSvrSession::RaiseOwnActivity(std::atomic<bool> &Pending) const
{
    // Without anyone to tell the flag stays clear, so a listener set later hears the next block.
    if (OnOwnActivity && !Pending.exchange(true))
        OnOwnActivity();
}

qint64 TClSvrSession::ReceiveOwnBlock(const QString &Prefix, const QString &Head, const QByteArray &Block,
                                      std::atomic<bool> &Pending)
{
    RaiseOwnActivity(Pending);
    const qint64 total = ReceivedTotal.fetch_add(Block.size()) + Block.size();
    QueueOwnTraffic(Prefix, Head, Block);
    return total;
}

void TClSvrSession::QueueOwnTraffic(const QString &Prefix, const QString &Head, const QByteArray &Data) const
{
    if (Prefix.isEmpty())
        return;
    // A session of its own reads its own switches, any other the program's log settings.
    const bool hex = m_ownSettings ? m_ownLog.Hex && m_ownLog.Hex->load() : LogProps.EntryHex;
    const bool str = m_ownSettings ? m_ownLog.Str && m_ownLog.Str->load() : LogProps.EntryStr;
    QueueTrafficLog(Prefix + Head, Data, hex, str, lvInfo);
}

void TClSvrSession::LogOwnLine(const QString &Prefix, const QString &Text, TLogLevel Level)
{
    if (!Prefix.isEmpty())
        QueueLog(Prefix + Text, Level);
}

bool TClSvrSession::activityDue()
{
    return ClSvrActivityDue(m_activityStamp);
}

void TClSvrSession::armPending(qint32 Action)
{
    m_pendingAction = Action;
    m_guard.start(10000);
}

bool TClSvrSession::takePendingFromEvent()
{
    const qint32 a = m_pendingAction.exchange(actNone);
    if (a == actNone)
        return false;
    QMetaObject::invokeMethod(
        this, [this, a] { runPending(a); }, Qt::QueuedConnection);
    return true;
}

void TClSvrSession::GuardTimeout()
{
    m_guard.stop();
    runPending(m_pendingAction.exchange(actNone));
}

void TClSvrSession::runPending(qint32 Action)
{
    if (Action == actReset)
        runPendingReset();
    else if (Action == actDisconnect)
        endPendingDisconnect();
}

void TClSvrSession::endPendingDisconnect()
{
    m_guard.stop();
    emit ActionDone();
}

// ---- telegrams --------------------------------------------------------------------------------

namespace {

// The bytes of a normalised hex text, every one of them: a 00 byte is data like any other
// (HexToStr, which ends at the first 00, would cut the telegram there).
QByteArray hexBytes(const QString &Hex)
{
    QByteArray b;
    qint32 len = 0;
    if (!HexToBuffer(Hex, b, len))
        return QByteArray();
    return b;
}

// A hex message holding a character that is no hex digit (nor a blank between them) is not
// sent: its digits alone would be other bytes than the ones meant ("GG1" is no 01). An odd
// number of digits goes out with a 0 in front, and the log says so.
bool hexTextSendable(const QString &Text)
{
    qsizetype digits = 0;
    if (!HexTextDigits(Text, &digits)) {
        QueueLog(QStringLiteral("send: not sent - not a hex text: ") + Text.left(64), lvError);
        return false;
    }
    if (digits % 2 != 0)
        QueueLog(QStringLiteral("send: odd number of hex digits - a 0 is put in front: ") + Text.left(64), lvWarn);
    return true;
}

} // namespace

bool ClSvrPrepareTelegram(const QString &Text, const QString &OrigText, bool IsText, PDataPacket Packet, bool AppendCR,
                          TClSvrTelegram *Out)
{
    if (Packet) {
        const QByteArray b = Packet->Data.left(Packet->Len > 0 ? Packet->Len : Packet->Data.size());
        if (b.isEmpty())
            return false;
        Out->Bytes = b;
        Out->Hex = BufferToHex(b);
        Out->IpcText = Out->Hex;
        Out->IpcOrig = Out->Hex;
        return true;
    }
    if (Text.isEmpty())
        return false;
    Out->IpcOrig = OrigText;
    if (IsText) {
        QByteArray b = Text.toUtf8();
        if (AppendCR)
            b.append('\n');
        Out->Bytes = b;
        Out->Hex = BufferToHex(b);
    } else {
        if (!hexTextSendable(Text))
            return false;
        Out->Hex = NormalizeHexStr(Text);
        Out->Bytes = hexBytes(Out->Hex);
    }
    Out->IpcText = Out->Hex;
    return !Out->Bytes.isEmpty();
}

bool ClSvrPrepareClientTelegram(const QString &Text, const QString &OrigText, bool IsText, PDataPacket Packet,
                                bool AppendCR, TClSvrTelegram *Out)
{
    if (Packet) {
        Out->Bytes = Packet->Data.left(Packet->Len > 0 ? Packet->Len : Packet->Data.size());
        if (Out->Bytes.isEmpty())
            return false;
        Out->Hex = BufferToHex(Out->Bytes);
        Out->IpcText = QString::fromLatin1(HexToStr(Out->Hex).split('\0').value(0));
        return true;
    }
    if (Text.isEmpty())
        return false;
    Out->IpcText = Text;
    Out->IpcOrig = OrigText;
    if (IsText) {
        QString data = Text;
        if (AppendCR)
            data += QLatin1Char('\n');
        Out->Bytes = data.toUtf8();
        Out->Hex = BufferToHex(Out->Bytes);
        Out->IpcText = Out->Hex;
    } else {
        if (!hexTextSendable(Text))
            return false;
        Out->Hex = NormalizeHexStr(Text);
        Out->Bytes = hexBytes(Out->Hex);
    }
    return true;
}
