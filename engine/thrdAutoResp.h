// The automatic-response engine: received blocks are answered by rules, off the GUI thread.
//
// The main window's receive path queues every received block, as hex text with the client it
// came from, on AutoRespInList (QueueAutoRespInput). TAutoResponsThread takes the blocks in
// order, at most 11 per pass, and matches each against the active entries of AutoRespList; the
// first entry that matches either marks the client acknowledged (an acknowledge-only entry) or
// queues its answer on AutoRespOutList. After a pass that queued answers the thread posts the
// main window's action message with code 10 (answers are waiting), then code 11 (flash the
// answer indicators). The main window's handler of code 10 calls SendAutoRespAnswers on the
// GUI thread, which sends each answer to its client.
//
// Between passes: a pass that drained the input list waits on it, at most the pass period of
// 10 ms, and the block queued meanwhile is taken at once (the list wakes its waiter on every
// append, so the receive path does nothing of its own). A full pass that left records queued
// (a backlog) pauses the whole 10 ms before the next one, so the main window takes the answers
// of one pass before the next pass queues more (the answer list keeps at most 101). A stop
// (StopAutoResponsThread) ends both the wait and the pause at once.
//
// Locks: the thread takes the records of a pass out of AutoRespInList under its lock and
// evaluates them after releasing it, so a slow processor never holds up the receive threads;
// it takes AutoRespOutList alone to append and ClientList alone to mark a client. No path
// takes the input list's lock while holding the answer list's.
//
// AutoRespList, its rules and their processor uses (with the loaded libraries) are read by the
// thread without a lock: they change only while no thread runs (stop it first), except an
// entry's active flag, which SetAutoListEntryActive may flip at any time.
//
// A queued record holds a reference to its client record (AddRefClientListEntry), so the
// record stays valid while the record waits, even when the client list lets it go meanwhile.
//
// Routes. The pass and the thread are shared by every program that answers automatically; a
// TAutoRespRoute says where a pass takes its input, which entries it tries for one input (in
// order; the first active entry that matches answers) and where an acknowledgement and an answer
// go. The main window's route (the default) is the one described above: AutoRespInList, every
// entry of AutoRespList, AutoRespOutList, codes 10 and 11, and the pause after a full pass. A
// route without PauseOnBacklog runs full passes back to back while input waits. The pass takes
// at most AutoRespPassMax inputs, under the route's input lock only, and evaluates them with no
// lock held; one route is driven by one thread at a time.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/gen_datadefs_clserv.h"
#include "platform/TThread.h"
#include "platform/TThreadList.h"
#include "platform/winmsg.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class TMainWindowIntf;

// One record of the input list (a received block) or of the answer list (an answer).
struct TInOutMsgListEntry {
    // Takes a reference to Client (nullptr: data without a client, e.g. the serial line).
    TInOutMsgListEntry(const QString &Data, bool Text, PClientListEntry Client);
    // Gives the client reference back.
    ~TInOutMsgListEntry();
    TInOutMsgListEntry(const TInOutMsgListEntry &) = delete;
    TInOutMsgListEntry &operator=(const TInOutMsgListEntry &) = delete;

    QString sData;            // input: hex text of the block; answer: hex text, or text when bText
    bool bText = false;       // input: always false; answer: the answering entry's bText
    PClientListEntry pClient; // the client the block came from and the answer goes to, or nullptr
};
using PInOutMsgListEntry = TInOutMsgListEntry *;

// Received blocks waiting for the engine; at most AutoRespInMax + 1 wait.
extern TThreadList<PInOutMsgListEntry> AutoRespInList;
// Answers waiting for the main window; at most AutoRespOutMax + 1 wait.
extern TThreadList<PInOutMsgListEntry> AutoRespOutList;

constexpr int AutoRespInMax = 1000;
constexpr int AutoRespOutMax = 100;
constexpr int AutoRespPassMax = 11;     // records per pass
constexpr int AutoRespPassSleepMs = 10; // the wait between passes, and the pause after a full one
constexpr size_t AutoRespStackSize = 4194304;
// Action codes of the main window's message posted after a pass that queued answers.
constexpr WPARAM AutoRespActionAnswers = 10;
constexpr WPARAM AutoRespActionData = 11;

void FreeInOutMsgListEntry(PInOutMsgListEntry Entry);
// Under the list's lock, removes and frees every queued record.
void ClearAutoRespInList();
void ClearAutoRespOutList();

// The receive path's hand-over: under the lock of AutoRespInList drops and frees the oldest
// records while more than AutoRespInMax are queued, then appends {HexText, false, Client}.
// The caller decides whether automatic response runs (the page's Start button). Client must
// stay valid for the length of the call (the caller holds ClientList's lock or a reference of
// its own); the queued record then takes its own reference.
void QueueAutoRespInput(const QString &HexText, PClientListEntry Client);

// The main window's handler of action code 10, on the GUI thread: takes every queued answer
// out (oldest first); for each one with a client sets the client's SeqTime to now, sends a
// non-empty answer with Wnd->SendToClient (the answer as text and as unprocessed text, the
// record's bText, its client, no packet) and frees the record. Nothing is sent without Wnd.
// Returns the number of records taken.
int SendAutoRespAnswers(TMainWindowIntf *Wnd);

// Flips an entry's active flag; safe while the engine thread runs.
void SetAutoListEntryActive(PAutoListEntry Entry, bool Active);

// ---- evaluation (no locks; used by the thread, open for tests) ----------------------------

// The one rule matcher serves two readings of a rule list. Its defaults are the automatic
// response's; the toolbox's data evaluation of a probe answer sets every option:
//   WholeDataWhenNoBytes: a byte count below 1 takes all of the data, so roEqu compares the
//     whole answer; the first byte must lie within the data and an empty part never matches
//     (also before a search of roPosGr0 / roPosEq0);
//   DataValueFirst: an integer rule compares the data's value (left) with resValInt;
//   EveryRuleTakesPart: a rule's own bAct is not consulted;
//   NothingMatchesEmpty: an entry without rules, and empty data, match nothing;
//   ProcGetsBytes: a processor rule is handed every byte of the data (zero bytes too), not
//     the hex text;
//   ProcLibrary: the library of a processor rule's use (for one loaded on first use); empty:
//     the use's loaded copy.
// Searches for bytes look at byte boundaries only; an operator outside a rule type's set
// never matches.
struct TRuleMatchOptions {
    bool WholeDataWhenNoBytes = false;
    bool DataValueFirst = false;
    bool EveryRuleTakesPart = false;
    bool NothingMatchesEmpty = false;
    bool ProcGetsBytes = false;
    std::function<TLibHandle(const TRuleListEntry &)> ProcLibrary;
};

// Whether one rule matches the hex text Hex (see the .cpp for the rule types).
bool AutoRespRuleMatches(const TRuleListEntry &Rule, const QString &Hex);
bool AutoRespRuleMatches(const TRuleListEntry &Rule, const QString &Hex, const TRuleMatchOptions &Opt);
// Whether an active entry matches: no rules match everything; AND needs every active rule,
// OR one.
bool AutoRespEntryMatches(const TAutoListEntry &Entry, const QString &Hex);
bool AutoRespEntryMatches(const TAutoListEntry &Entry, const QString &Hex, const TRuleMatchOptions &Opt);
// The first active entry of List that matches, or nullptr.
PAutoListEntry FindAutoRespEntry(const QList<PAutoListEntry> &List, const QString &Hex);
// The answer of a matching entry that is not acknowledge-only: its processor's output when
// it has a loaded processor that succeeds, else its sData. *Text (when given) receives whether
// the answer is text: the entry's bText, except for a processor's text output that is not
// valid UTF-8, which is answered as the hex text of its bytes so that it leaves unchanged.
QString AutoRespAnswer(const TAutoListEntry &Entry, const QString &Hex, bool *Text = nullptr);
// Evaluates one received record against AutoRespList: marks the client or queues an answer.
// True when an answer was queued.
bool AutoRespHandleRecord(const TInOutMsgListEntry &Record);
// One pass without the sleep: takes at most AutoRespPassMax records, evaluates and frees them.
// Returns whether an answer was queued; *Taken receives the number of records taken.
bool AutoRespPass(int *Taken = nullptr);

// ---- routes --------------------------------------------------------------------------------

class TAutoRespRoute {
public:
    virtual ~TAutoRespRoute() = default;
    // Moves at most Max waiting inputs out of the input list into this pass (under the input's
    // lock, held only for that); returns the number taken.
    virtual int TakeInputs(int Max) = 0;
    // Input Pos (0 .. taken - 1) of the pass: its data as hex text.
    virtual QString InputHex(int Pos) const = 0;
    // The entries tried for input Pos, in the order they are tried.
    virtual QList<PAutoListEntry> InputEntries(int Pos) = 0;
    // An acknowledge-only entry matched input Pos.
    virtual void Acknowledge(int Pos) = 0;
    // An entry answered input Pos (Text: the answer is text, else hex text).
    virtual void Answer(int Pos, const QString &Answer, bool Text) = 0;
    // The pass is over: the inputs are let go and the answers handed on.
    virtual void EndPass() = 0;
    // After a pass that answered (the thread only): tells the owner.
    virtual void AnswersQueued() {}
    // Waits at most Ms for input; true when input waits.
    virtual bool WaitInput(int Ms) = 0;
    virtual qsizetype InputCount() = 0;
    // Ends a wait in WaitInput at once.
    virtual void WakeInput() = 0;
    // Whether a full pass that leaves input waiting is followed by the pause (the answers are
    // taken by a slower consumer) instead of the next pass.
    virtual bool PauseOnBacklog() const { return false; }
};

// What a matching entry did to one input.
enum class TAutoRespOutcome { None, Acknowledged, Answered };
// The first active entry of Entries that matches Hex (in order): an acknowledge-only entry is
// Acknowledged, any other Answered with *Answer and *Text (AutoRespAnswer).
TAutoRespOutcome AutoRespEvaluate(const QList<PAutoListEntry> &Entries, const QString &Hex, QString *Answer,
                                  bool *Text);
// One pass of Route without the wait: takes at most AutoRespPassMax inputs, evaluates each
// against its entries, acknowledges or answers through the route and ends the pass. A fault
// of one input is logged ("automatic response general error") and the next goes on. Returns
// whether an answer was given; *Taken receives the number of inputs taken.
bool AutoRespRoutePass(TAutoRespRoute &Route, int *Taken = nullptr);

// ---- processors of the list ---------------------------------------------------------------

// Lets go of the loaded processor copies of every entry and rule of AutoRespList. Only while
// no engine thread runs. True when at least one entry is active.
bool UnloadAutoRespProcessors();
// For every active entry in list order: loads its processor copy and, when the library has a
// dialog, shows it (instance number, monitor); then loads the copy of every processor rule of
// that entry (no dialog). Only while no engine thread runs.
void LoadAutoRespProcessors(qint32 InstanceNo, qint32 MonitorIdx);

// ---- the thread ---------------------------------------------------------------------------

class TAutoResponsThread : public TThread {
public:
    // Stack of 4 MiB, free-on-terminate. Started with Start(); stopped through Control():
    // Terminate, then wait until it has finished (StopAutoResponsThread).
    TAutoResponsThread(bool CreateSuspended, HWND MainWnd);
    // The same thread over another route (MainWnd stays 0; the route tells its owner).
    TAutoResponsThread(bool CreateSuspended, std::shared_ptr<TAutoRespRoute> Route);
    ~TAutoResponsThread() override = default;

    const HWND MainWnd = 0;

protected:
    void Execute() override;

private:
    std::shared_ptr<TAutoRespRoute> m_route;
};

// Test seam: the bound of the wait and the pause between passes for threads in their next
// wait (Ms <= 0: AutoRespPassSleepMs again).
void SetAutoRespPassWaitMs(int Ms);

// Creates, and starts at the lowest priority, an engine thread posting to MainWnd; returns its
// control block, or nullptr when the thread could not start.
std::shared_ptr<TThreadControl> StartAutoResponsThread(HWND MainWnd);
// The same for a thread over Route.
std::shared_ptr<TThreadControl> StartAutoResponsThread(std::shared_ptr<TAutoRespRoute> Route);
// Requests the end, wakes the thread from its wait or pause and waits until it has finished
// (at most the rest of the pass it is in); no event is served meanwhile, also on the GUI
// thread. Ctl is reset. Nothing for nullptr.
void StopAutoResponsThread(std::shared_ptr<TThreadControl> &Ctl);
// The same for a thread over Route (its input wait is woken too).
void StopAutoResponsThread(std::shared_ptr<TThreadControl> &Ctl, TAutoRespRoute *Route);
