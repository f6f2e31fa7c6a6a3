// A rack and its slots (see the header).
#include "rack/cl_ZelRack.h"

#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"
#include "rack/rackdefs.h"

#include <QFile>
#include <cstdio>

// Manages a rack's slots and its processor assignments from loading to saving. Construction
// chooses and reads the assignment file; destruction frees the clients, saves the assignments and
// then clears them. Removal by index number is resolved to a position and ends in FreeClient,
// which unregisters a client before destroying it.
TRackClientListEntry::TRackClientListEntry() = default;
// Also covers a slot that no rack ever took over. After FreeClient the client is already gone, so
// Unregister then gets a null pointer.
TRackClientListEntry::~TRackClientListEntry()
{
    // Out of the worker threads' reach (waiting for a send under way) before the client goes.
    RackClients().Unregister(Index, Client.get());
    Client.reset();
}

QString DefaultRackName(qint32 Position)
{
    // Padding never truncates: 7 gives "ZelRack-007", 1234 gives "ZelRack-1234".
    return QStringLiteral("ZelRack-") + QString::number(Position).rightJustified(3, QLatin1Char('0'));
}

TZelRack::TZelRack(qint32 Position, qint32 Number) : m_name(DefaultRackName(Position)), m_number(Number)
{
    const QString dir = RackConfigDir();
    ClSvrPreProcFn = dir + QStringLiteral("ClSvrProcs_") + QString::number(Number) + QStringLiteral(".xml");
    // Only reading may fall back; saving uses ClSvrPreProcFn. Rack number 12 at position 3 can
    // read ClSvrProcs_3.xml but writes ClSvrProcs_12.xml. When neither file exists, nothing is
    // read and no error is logged.
    QString from = ClSvrPreProcFn;
    if (!QFile::exists(from)) {
        const QString old = dir + QStringLiteral("ClSvrProcs_") + QString::number(Position) + QStringLiteral(".xml");
        if (QFile::exists(old))
            from = old;
    }
    QString error;
    if (QFile::exists(from) && !ReadClSvrProcsXml(from, &ClientServerPreProcList, &error))
        QueueLog(QStringLiteral("read rack processor list failed: ") + from + QStringLiteral(": ") + error, lvError);
    if (ClientServerPreProcList.size() < 6)
        AddDefaultClSvrProcs(&ClientServerPreProcList);
}

TZelRack::~TZelRack()
{
    FreeAllClients();
    // Must come before the list is cleared, or the assignments would be lost from the file.
    WriteProcs();
    ClearClSvrProcList(&ClientServerPreProcList);
}

QString TZelRack::Name() const
{
    std::lock_guard<std::mutex> lk(m_nameMutex);
    return m_name;
}

void TZelRack::SetName(const QString &Value)
{
    std::lock_guard<std::mutex> lk(m_nameMutex);
    m_name = Value;
}

PRackClientListEntry TZelRack::ClientAt(qint32 Pos) const
{
    return Pos >= 0 && Pos < qint32(Clients.size()) ? Clients[size_t(Pos)].get() : nullptr;
}

qint32 TZelRack::PositionOf(qint32 SlotIndex) const
{
    for (size_t i = 0; i < Clients.size(); ++i)
        if (Clients[i]->Index == SlotIndex)
            return qint32(i);
    return -1;
}

PRackClientListEntry TZelRack::FindByIndex(qint32 SlotIndex) const
{
    // An unknown index gives position -1, which ClientAt turns into nullptr.
    return ClientAt(PositionOf(SlotIndex));
}

void TZelRack::AppendClient(std::unique_ptr<TRackClientListEntry> Slot)
{
    if (!Slot)
        return;
    // Index is not checked for duplicates; PositionOf would find only the first.
    Slot->Rack = this;
    Clients.push_back(std::move(Slot));
}

void TZelRack::FreeClient(qint32 Pos)
{
    if (Pos < 0 || Pos >= qint32(Clients.size()))
        return;
    // The slot leaves the list before the possible wait in Unregister, so lookups no longer find
    // it. Later slots move down by one: freeing position 1 of three puts the former position 2 at
    // 1, so positions held across this call go stale while index numbers stay valid.
    std::unique_ptr<TRackClientListEntry> slot = std::move(Clients[size_t(Pos)]);
    Clients.erase(Clients.begin() + Pos);
    // Out of the worker threads' reach (waiting for a send under way) before the client goes.
    RackClients().Unregister(slot->Index, slot->Client.get());
    slot->Client.reset();
}

bool TZelRack::DeleteClient(qint32 SlotIndex)
{
    const qint32 pos = PositionOf(SlotIndex);
    if (pos < 0)
        return false;
    FreeClient(pos);
    return true;
}

void TZelRack::FreeAllClients()
{
    // Working from the back means no remaining slot has to shift. A repeated call finds the list
    // empty and does nothing.
    while (!Clients.empty())
        FreeClient(qint32(Clients.size()) - 1);
}

PClSvrPreProcessor TZelRack::GetClSvrProc(qint32 Index) const
{
    if (Index < 0 || Index >= ClientServerPreProcList.size())
        return nullptr;
    return ClientServerPreProcList.at(Index);
}

bool TZelRack::WriteProcs()
{
    QString error;
    // A failed write leaves the list in memory untouched, so a later call can try again.
    if (WriteClSvrProcsXml(ClSvrPreProcFn, &ClientServerPreProcList, &error))
        return true;
    const QString text = QStringLiteral("write rack processor list failed: ") + ClSvrPreProcFn + QStringLiteral(": ") +
                         error;
    QueueLog(text, lvError);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return false;
}
