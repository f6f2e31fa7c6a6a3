// TPingRun: the toolbox's run control without a view. It holds one run over PingJobList (each
// entry queued at most once per run, at most IniPingThreads passes at a time, more on every
// refill), the result tick (1000 ms) that collects finished passes into their entries, the end
// of a run (abandons passes still running, collects finished ones, counts the statistics of
// the entries of automatic groups and queues their Nagios records), the watchdog (5000 ms) that
// gives up a pass after the entry's own worst case, the automatic cycle's tick that tells which
// groups are due, and the notification mails of a finished run.
//
// The ping frame drives it (queues the entries of the rows it starts, asks for a refill, ends
// the run) and hears it by signals: Ticked and Progress (indicators), EntryDone for each entry
// that leaves the run at its end (its row shows the result), GroupDue for a group the cycle
// starts, Ended when every pass of the run is done and RefillWanted while passes are waiting.
// The levels a mail reads come from the EntryLevels hook (the frame's rows show them). The
// lists it works on (groups, PingJobList, NagiosQueue, ActionGroupList, mail accounts) are the
// TToolboxLists value the frame hands it at construction, the main window's in the program.
//
// Workers that do not finish in time, or are still running at the end, are abandoned: they
// free themselves and never touch an entry again. GUI thread only; the entries are the GUI's.
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <utility>

class QTimer;

namespace zeltoolbox {

class TPingRun : public QObject {
    Q_OBJECT
public:
    // Lists are the monitor's lists (the owner's, usually the main window's through the frame).
    explicit TPingRun(TToolboxLists &Lists, QObject *parent = nullptr);
    ~TPingRun() override;

    // ---- starts ----
    // Queues the entry for this run (once per run; its result is reset).
    void Queue(PPingListEntry Entry);
    // Starts the first passes (up to the thread limit) and the tick and the watchdog; false
    // when nothing is queued.
    bool Start();
    // Starts the entry's pass unless one runs or it is done.
    void StartEntry(PPingListEntry Entry);
    // Starts waiting entries up to the thread limit.
    void Refill();
    // ---- the run ----
    // The result tick: collects finished passes; Ended when none is pending, else RefillWanted.
    void Tick();
    // Ends the run: every entry leaves PingJobList (EntryDone for each), statistics and the
    // Nagios records of automatic groups. The run's books stay until EndRun (RunGroups).
    void Stop();
    // Forgets the run's books (queued entries, groups, pass starts).
    void EndRun();
    // The watchdog: gives up passes older than their limit.
    void Watchdog();
    // The entry leaves the run (its worker abandoned): before the entry is freed.
    void Forget(PPingListEntry Entry);
    // The group leaves the run's books: before the group is freed.
    void ForgetGroup(PGroupListEntry Group);
    bool IsGroupIdle(PGroupListEntry Group) const;
    // A pass of the run is still running.
    bool AnyPassRunning() const;
    // ---- the automatic cycle ----
    // Counters and statistics set for a cycle that starts (InitStatistics of each record).
    void ResetForAutoCycle();
    // With Enabled, GroupDue for each automatic group whose interval passed and that is idle;
    // answers whether any group is automatic.
    bool AutoTick(bool Enabled);
    // ---- what a run hands on ----
    // The notification mails of the groups (in the order given) that are active and automatic.
    void TriggerNotificationMails(const QList<PGroupListEntry> &Groups);
    // The mail line of one entry: "<address> [<descr>] : icmp = .. | ip = .." + LF.
    static QString NotifyLine(const TPingListEntry &Entry, qint32 IcmpLevel, qint32 IpLevel);
    // The watchdog's limit for a pass of the entry: its own worst case, never below 30 s.
    static qint64 PassLimitMs(const TPingListEntry &Entry);
    // The entry's address text, for IPv6 and URI entries with the answering address once known.
    static QString EntryLabel(PPingListEntry Entry);
    // The steady clock of the run and the watchdog (ms).
    static qint64 NowMs();

    // ---- state ----
    // The groups, the job list the workers share, the Nagios queue, the group processor
    // requests and the mail accounts; never freed here.
    TToolboxLists &Lists;
    qint32 RunTotal = 0;
    qint32 RunPending = 0;
    qint64 RunStart = 0; // NowMs
    qint32 RunElapsed = 0;
    bool ManualStart = false;
    // The groups whose entries took part in the current run.
    QSet<PGroupListEntry> RunGroups;
    // Makes the worker of one pass (a test seam; default: a TPingThread with the entry's
    // settings). The run starts it.
    std::function<TPingThread *(PPingListEntry Entry, const TPingResult &Prepared)> MakeWorker;
    // The ICMP and IP levels the user sees for an entry (-1..3).
    std::function<std::pair<qint32, qint32>(PPingListEntry Entry)> EntryLevels;
    // The clock of the mail steps (tests set it).
    std::function<TDateTime()> MailClock;
    // Where the notification mails go (the main window's queue; without one none is queued).
    TThreadList<PSendEmail> *MailQueue = nullptr;
    // Added to the watchdog's clock (a test seam: a pass looks that much older).
    qint64 WatchdogSkewMs = 0;
    QTimer *Result_Timer = nullptr, *Auto_Timer = nullptr, *ThrdCheck_Timer = nullptr;

signals:
    void Started();
    // At each result tick, before the collection.
    void Ticked();
    // RunPending or RunTotal changed.
    void Progress();
    void EntryDone(zeltoolbox::PPingListEntry Entry);
    void GroupDue(zeltoolbox::PGroupListEntry Group);
    void Ended();
    void RefillWanted();

private:
    void collect(PPingListEntry Entry);
    void queueNagios(PPingListEntry Entry);
    QSet<PPingListEntry> m_queued;                // entries of this run (queued once)
    QHash<PGroupListEntry, int> m_groupUnstarted; // a group's queued entries not started yet
    QHash<PPingListEntry, qint64> m_passStart;    // NowMs of each running pass
};

} // namespace zeltoolbox
