// A rack: a named group of rack clients with its send options and its data-processor
// assignments, and the slot record (TRackClientListEntry) of each of its clients.
//
// The rack owns its slots and each slot owns its TZelRackClient. A slot is known everywhere
// else by its index number (Index, from the program's one TUniqueID); nothing outside the rack
// keeps a pointer to a slot. The owner (the main window) takes a slot out of every list that
// names it before it frees it, and frees racks only after the worker threads that send through
// their clients have ended.
//
// The processor assignments are kept in "ClSvrProcs_<number>.xml" of the configuration
// directory, named by the rack's number, so two racks never share one file and a restart gives
// each rack its own again. A rack whose own file does not exist yet starts, once, from the
// file named by its position (the files of earlier versions). The list is read in the
// constructor (padded to 6 entries) and written by WriteProcs and the destructor; a file that
// cannot be written is logged ("write rack processor list failed"), printed on standard error,
// and nothing else is lost.
//
// The name is read by the clients' reader threads for their log lines and changed on the GUI
// thread, so it is kept under a lock. Everything else runs on the GUI thread.
#pragma once

#include "core/gen_datadefs.h"
#include "core/ipcrack_datadefs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

class TZelRack;
class TZelRackClient;

// One rack client slot.
struct TRackClientListEntry {
    TRackClientListEntry();
    ~TRackClientListEntry();
    qint32 Index = -1; // unique over all racks; "ID" in the rack list file
    TZelRack *Rack = nullptr;
    std::unique_ptr<TZelRackClient> Client;
    // Keep-alive: on, the idx of its message (-1 none, else the entry's unsigned 32-bit idx),
    // last time, interval in ms.
    bool AytAct = false;
    qint64 AytMsgIdx = -1;
    QDateTime AytLast;
    qint32 AytTime = 1000;
    TAutoResp AckState;
};
using PRackClientListEntry = TRackClientListEntry *;

class TZelRack {
public:
    // Position: how many racks existed before this one (default name and the old processor
    // file); Number: the rack's number (its processor file).
    TZelRack(qint32 Position, qint32 Number);
    ~TZelRack();
    TZelRack(const TZelRack &) = delete;
    TZelRack &operator=(const TZelRack &) = delete;

    QString Name() const;
    void SetName(const QString &Value);
    qint32 Number() const { return m_number; }

    qint32 SendTime = 1000;
    qint32 SendCycles = 0;
    qint32 SendMaxMsg = 1000;

    QList<PClSvrPreProcessor> ClientServerPreProcList;
    QString ClSvrPreProcFn;
    // The rack's clients in their order.
    std::vector<std::unique_ptr<TRackClientListEntry>> Clients;

    qint32 ClientCount() const { return qint32(Clients.size()); }
    // The slot at position Pos, nullptr outside the list.
    PRackClientListEntry ClientAt(qint32 Pos) const;
    // Position of the slot with that index number, -1 when the rack has none.
    qint32 PositionOf(qint32 SlotIndex) const;
    PRackClientListEntry FindByIndex(qint32 SlotIndex) const;
    // Appends a slot (the rack takes it over).
    void AppendClient(std::unique_ptr<TRackClientListEntry> Slot);
    // Frees the slot at position Pos (its client first: its connection, then its peers).
    void FreeClient(qint32 Pos);
    // Frees the slot with that index number when it is this rack's; false when it is not.
    bool DeleteClient(qint32 SlotIndex);
    // Frees every client (the main window calls it after the workers ended).
    void FreeAllClients();
    // The processor assignment Index, or nullptr.
    PClSvrPreProcessor GetClSvrProc(qint32 Index) const;
    // Writes the processor assignments; false (logged) when the file cannot be written.
    bool WriteProcs();

private:
    mutable std::mutex m_nameMutex;
    QString m_name;
    qint32 m_number;
};

// "ZelRack-" and the position as three digits.
QString DefaultRackName(qint32 Position);
