// The racks of the rack program without their windows: the rack list (one TZelRackListEntry per
// rack, in tab order), the one index allocator that numbers racks and slots, the look-ups by
// number and index, and the rack list file "ZelRackList_<n>.xml".
//
// File. Root "ZelRack"; one "ZelRack_Entry" per rack (ID, sName, sendOptTime, sendOptCycles,
// sendOptMaxMsg, SingleMsgMsg, SingleMsgParams, SingleMsgBin, SingleMsgOnTop, SingleMsgHex,
// SingleMsgPreProc, ZelRackClients); in "ZelRackClients" one "ZelRackClient_Entry" per slot (ID,
// clientType, sName, sAddInfo, conn_bBind, bActive, conn_bAutoConn, conn_ipProt, conn_destPort,
// conn_bindPort, conn_bindAddr, conn_destAddr, conn_Reconnect, conn_ReconnectTime, conn_IpcId,
// ayt_act, ayt_idx, ayt_time, resp_act, resp_idx_list with "resp_idx" children, UdpDiscOnErr).
// Integers in decimal, Booleans "0"/"1", addresses as the signed decimal of their 32-bit number
// (127.0.0.1 is 2130706433, 192.168.1.1 is -1062731519). "ayt_idx" is -1 for a slot without a
// keep-alive message, else the message's unsigned 32-bit idx (0 to 4294967295); -1, any negative
// number or a missing element reads as none, a larger number is logged and read as none. The
// main window sets an index that names no keep-alive entry to none once both lists are read.
//
// Reading. A missing file reads nothing. A rack value that is missing, empty or malformed keeps
// its default. The clients of one rack are read in order; the first client value that is not a
// valid number ends that rack's clients (those read before stay) and reading goes on with the
// next rack. A file that cannot be parsed, and a file with a malformed client value, is logged
// ("read rack list failed: ...") and marked, so the first rewrite keeps the original as
// "ZelRackList_0.xml.bad" (platform/XmlList). A rack or slot without a readable ID, or with an
// ID that is taken already, gets a fresh number.
//
// Writing is whole or not at all; a failure is returned with its text and the old file stays.
// GUI thread only.
#pragma once

#include "rack/cl_Id.h"
#include "rack/cl_ZelRack.h"
#include "platform/winmsg.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct TSingleMsgOptions {
    QString Msg;
    bool Bin = true;
    bool OnTop = false;
    QString FileName;
    QString PreProc;
    bool Hex = true;
    QString Params;
};

// One rack: its number, the rack object and its single-message options. The windows that show
// it belong to the main window.
struct TZelRackListEntry {
    qint32 Number = -1;
    std::unique_ptr<TZelRack> Rack;
    TSingleMsgOptions SingleMsg;
};
using PZelRackListEntry = TZelRackListEntry *;

class TRackStore {
public:
    explicit TRackStore(qint32 UniqueId = 0, HWND Wnd = 0);
    ~TRackStore();

    TUniqueID &Ids() { return m_ids; }
    HWND Wnd() const { return m_wnd; }
    void SetWnd(HWND Wnd) { m_wnd = Wnd; }

    // --- racks ------------------------------------------------------------------------------
    // A new rack numbered Number (reserved), at position RackCount(); not yet in the list.
    std::unique_ptr<TZelRackListEntry> SetupRackEntry(qint32 Number);
    std::unique_ptr<TZelRackListEntry> CreateRackEntry() { return SetupRackEntry(m_ids.Alloc()); }
    void AppendRack(std::unique_ptr<TZelRackListEntry> Entry);
    // Takes the rack out of the list (the caller frees it after its windows).
    std::unique_ptr<TZelRackListEntry> TakeRack(qint32 Number);
    qint32 RackCount() const { return qint32(m_racks.size()); }
    PZelRackListEntry RackAt(qint32 Pos) const;
    PZelRackListEntry FindRack(qint32 Number) const;
    QString GetRackName(qint32 Number) const;

    // --- slots ------------------------------------------------------------------------------
    // A new slot numbered Index (reserved) for Rack, its client made with the rack's count of
    // clients; not yet appended to the rack. OnData of the client is set from NewClientOnData.
    std::unique_ptr<TRackClientListEntry> SetupRackClientSlot(TZelRack *Rack, qint32 Index);
    std::unique_ptr<TRackClientListEntry> AddRackClientSlot(TZelRack *Rack)
    {
        return SetupRackClientSlot(Rack, m_ids.Alloc());
    }
    PRackClientListEntry FindRackClientByIdx(qint32 Index) const;
    PRackClientListEntry FindRackClient(PZelRackListEntry Rack, qint32 Index, TZelRackClientType Type) const;
    // Every slot of every rack, rack by rack, in order.
    void ForEachSlot(const std::function<void(PZelRackListEntry, PRackClientListEntry)> &F) const;
    std::function<void(TZelRackClient *, qint32)> NewClientOnData;

    // Frees every rack (their clients first). Only after the workers ended.
    void FreeAllRacks();

    // --- the file ---------------------------------------------------------------------------
    // Appends the racks of the file (see the header). False when the file was damaged (a parse
    // error or a malformed client value); *Error says what. Each new rack is also handed to
    // RackRead (the main window makes its windows there).
    bool ReadRackList(const QString &FileName, QString *Error = nullptr);
    bool WriteRackList(const QString &FileName, QString *Error = nullptr) const;
    std::function<void(PZelRackListEntry)> RackRead;

private:
    TUniqueID m_ids;
    HWND m_wnd = 0;
    std::vector<std::unique_ptr<TZelRackListEntry>> m_racks;
};
