// TPingThread: one ping pass of one entry on a thread of its own (4 MiB stack). The ping frame
// creates it suspended with copies of the entry's result record (prepared for the pass), its
// echo time-out, count and TTL and its IP probe settings, starts it, and after Finished() reads
// Result() and frees it (delete does not wait for a finished thread).
//
// The pass: the ICMP stage (Count echo requests with the entry's TTL, IniPingPreTime ms apart,
// each at least 1 ms; a reply counts when it is an echo reply to this request from the target:
// the same dotted address, the same IPv6 address in the expanded form, or any address for a
// URI entry, kept in replyAddr), the reverse lookup (kept only when it is a name), the ICMP
// action processor with its gate, then the IP stage (toolbox/ipprobe.h). ttl is the TTL of the
// last reply. The thread writes only into its own object and reports through the log queue.
//
// A raw socket that cannot be opened ends the series: icmpError -1 ("e_Unk"), no reply; the
// reason is logged once per run (ResetRunNotes, called by the frame at each start).
//
// Giving up (Abandon, GUI thread): the pass is asked to stop (it looks before each request,
// before each processor call and in each wait of the probe) and the object frees itself when
// it ends; the caller drops its pointer at once and never waits. An abandoned pass writes no
// entry and no list.
//
// Settings and lists read by the pass are taken on the creating thread: IniPingPreTime, the
// log level, the two processors' library handles (kept loaded by the pass) and the rule-list
// entry of the data evaluation (the rule list must not change while passes run).
#pragma once

#include "core/gen_datadefs.h"
#include "platform/TThread.h"
#include "toolbox/tbdatadefs.h"

#include <QString>
#include <atomic>

namespace zeltoolbox {
class TIpProbe;
// The words logged for the IP action processor's code (" a_pp ok" ...); empty for others.
QString ActionProcWord(qint32 Code);
// Whole minutes between two date-times (the span plus half a millisecond, truncated).
qint64 MinutesBetween(TDateTime a, TDateTime b);
} // namespace zeltoolbox

class TPingThread : public TThread {
public:
    TPingThread(const zeltoolbox::TPingResult &Result, qint32 Timeout, qint32 Count, qint32 Ttl,
                const zeltoolbox::TIpPing &IpPing);
    ~TPingThread() override;

    // Valid once Finished() is true.
    const zeltoolbox::TPingResult &Result() const { return FResult; }
    // Stop request and self-release; the caller must not touch the object afterwards.
    void Abandon();
    // The socket-failure line is logged again in the next run.
    static void ResetRunNotes();
    // Live passes of this process (for the frame's thread count and tests).
    static int LiveCount() { return s_live.load(); }

    // The pass's settings as taken at creation (tests may change them before Start).
    qint32 PreTimeMs = 500;
    bool DebugLog = false;

protected:
    void Execute() override;
    // The pass's own result record (a test's stand-in pass may fill it).
    zeltoolbox::TPingResult FResult;

private:
    friend class zeltoolbox::TIpProbe;
    void IcmpSeries();
    void IcmpActionProc();
    bool StopRequested() const { return Terminated(); }
    QString FAddr;
    qint32 FTimeout = 2000;
    qint32 FCount = 1;
    qint32 FTtl = 128;
    zeltoolbox::TIpPing FIpPing;
    TLibHandle FIcmpLib; // the ICMP action processor's library (empty: none)
    TLibHandle FIpLib;   // the IP action processor's library
    const TAutoListEntry *FRuleEntry = nullptr;
    static std::atomic<int> s_live;
};
