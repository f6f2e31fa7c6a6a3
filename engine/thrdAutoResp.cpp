#include "engine/thrdAutoResp.h"
#include "core/localnow.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "engine/cl_dataproc.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

TThreadList<PInOutMsgListEntry> AutoRespInList;
TThreadList<PInOutMsgListEntry> AutoRespOutList;

namespace {

constexpr int ThreadPriorityLowest = -2;

// The bound of the wait between passes (a test seam may lengthen it).
std::atomic<int> g_passWaitMs{AutoRespPassSleepMs};

// The pause after a pass that left a backlog; a stop ends it at once.
std::mutex g_pauseMutex;
std::condition_variable g_pauseCv;

// Wakes an engine thread in its wait or pause after its terminate flag was set.
void wakeEngine()
{
    {
        std::lock_guard<std::mutex> lk(g_pauseMutex);
    }
    g_pauseCv.notify_all();
    AutoRespInList.Wake();
}

static_assert(std::atomic_ref<bool>::required_alignment <= alignof(bool),
              "an entry's active flag must be usable as an atomic");

bool entryActive(const TAutoListEntry &Entry)
{
    return std::atomic_ref<bool>(const_cast<bool &>(Entry.bAct)).load(std::memory_order_relaxed);
}

// The hex text of a rule's string value (its UTF-8 bytes).
QString ruleValueHex(const TRuleListEntry &Rule)
{
    return BufferToHex(Rule.resValStr.toUtf8());
}

// The hex text of the rule's iBytes bytes at byte iPos of Hex, or false when the data are too short for it.
// With WholeDataWhenNoBytes a byte count below 1 takes all of the data (iPos must still lie
// within it), and an empty part is no part.
bool ruleSlice(const TRuleListEntry &Rule, const QString &Hex, QString *Slice, const TRuleMatchOptions &Opt)
{
    const qint64 n = Hex.size() / 2;
    if (Opt.WholeDataWhenNoBytes) {
        if (Rule.iPos < 0 || Rule.iPos > n)
            return false;
        if (Rule.iBytes < 1)
            *Slice = Hex;
        else if (n < qint64(Rule.iPos) + qint64(Rule.iBytes))
            return false;
        else
            *Slice = Hex.mid(2 * qsizetype(Rule.iPos), 2 * qsizetype(Rule.iBytes));
        return !Slice->isEmpty();
    }
    if (Rule.iPos < 0 || Rule.iBytes < 1 || n < qint64(Rule.iPos) + qint64(Rule.iBytes))
        return false;
    *Slice = Hex.mid(2 * qsizetype(Rule.iPos), 2 * qsizetype(Rule.iBytes));
    return true;
}

// The slice read as a signed 64-bit number, first byte most significant.
bool sliceValue(const QString &Slice, qint64 *Value)
{
    if (Slice.isEmpty() || Slice.size() > 16)
        return false;
    quint64 v = 0;
    for (QChar c : Slice) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return false;
        v = (v << 4) | quint64(d);
    }
    *Value = static_cast<qint64>(v);
    return true;
}

bool compareInt(TResultOperator Op, qint64 R, qint64 M)
{
    switch (Op) {
    case roEqu: return R == M;
    case roGt: return R > M;
    case roLt: return R < M;
    case roGte: return R >= M;
    case reLoe: return R <= M;
    case roUe: return R != M;
    default: return false;
    }
}

bool intRuleMatches(const TRuleListEntry &Rule, const QString &Hex, const TRuleMatchOptions &Opt)
{
    QString slice;
    qint64 v = 0;
    if (!ruleSlice(Rule, Hex, &slice, Opt) || !sliceValue(slice, &v))
        return false;
    qint64 m = v;
    switch (Rule.maskOP) {
    case voAnd: m = v & Rule.maskVal; break;
    case voOR: m = v | Rule.maskVal; break;
    case voXOR: m = v ^ Rule.maskVal; break;
    default: break;
    }
    if (Opt.DataValueFirst)
        return compareInt(Rule.resOP, m, Rule.resValInt);
    return compareInt(Rule.resOP, Rule.resValInt, m);
}

// Whether the bytes of the hex text T occur in Hex: only hits that begin on a byte (an even
// character index) count, so "41" is not found in 04 15.
bool containsBytes(const QString &Hex, const QString &T)
{
    if (T.isEmpty())
        return false;
    for (qsizetype i = Hex.indexOf(T); i >= 0; i = Hex.indexOf(T, i + 1))
        if (i % 2 == 0)
            return true;
    return false;
}

bool strRuleMatches(const TRuleListEntry &Rule, const QString &Hex, const TRuleMatchOptions &Opt)
{
    const QString t = ruleValueHex(Rule);
    QString part;
    if (Opt.WholeDataWhenNoBytes && !ruleSlice(Rule, Hex, &part, Opt))
        return false;
    switch (Rule.resOP) {
    case roPosGr0: return containsBytes(Hex, t);
    case roPosEq0: return !containsBytes(Hex, t);
    case roEqu:
    case roUe: {
        QString slice;
        if (!ruleSlice(Rule, Hex, &slice, Opt))
            return false;
        return Rule.resOP == roEqu ? slice == t : slice != t;
    }
    default: return false;
    }
}

bool procRuleMatches(const TRuleListEntry &Rule, const QString &Hex, const TRuleMatchOptions &Opt)
{
    if (!Rule.Proc)
        return false;
    const TLibHandle lib = Opt.ProcLibrary ? Opt.ProcLibrary(Rule) : Rule.Proc->LibHandle;
    if (!DataProcessorLoaded(lib))
        return false;
    QByteArray out;
    QByteArray msg = Hex.toLatin1();
    if (Opt.ProcGetsBytes) {
        qint32 len = 0;
        if (!HexToBuffer(Hex, msg, len))
            return false;
    }
    if (CallStartDataProcessorMsg(lib, msg, Rule.Proc->ProcessParams, out) != 0)
        return false;
    // "Check output": the processor must also have produced exactly the expected text.
    if (Rule.bProcOut)
        return out == Rule.sProcOut.toUtf8();
    return true;
}

void appendAnswer(const QString &Answer, bool Text, PClientListEntry Client)
{
    auto *rec = new TInOutMsgListEntry(Answer, Text, Client);
    TThreadList<PInOutMsgListEntry>::Guard g(AutoRespOutList);
    while (g->size() > AutoRespOutMax)
        FreeInOutMsgListEntry(g->takeFirst());
    g->append(rec);
}

void acknowledge(PClientListEntry Client)
{
    if (!Client)
        return;
    const QDateTime now = LocalNow();
    TThreadList<PClientListEntry>::Guard g(ClientList);
    Client->AutoResp.bAckn = true;
    Client->AutoResp.AcknTime = now;
}

} // namespace

// ---- records and lists --------------------------------------------------------------------

TInOutMsgListEntry::TInOutMsgListEntry(const QString &Data, bool Text, PClientListEntry Client)
    : sData(Data), bText(Text), pClient(Client)
{
    AddRefClientListEntry(pClient);
}

TInOutMsgListEntry::~TInOutMsgListEntry()
{
    ReleaseClientListEntry(pClient);
}

void FreeInOutMsgListEntry(PInOutMsgListEntry Entry)
{
    delete Entry;
}

namespace {
void clearList(TThreadList<PInOutMsgListEntry> &List)
{
    TThreadList<PInOutMsgListEntry>::Guard g(List);
    while (!g->isEmpty())
        FreeInOutMsgListEntry(g->takeFirst());
}
} // namespace

void ClearAutoRespInList()
{
    clearList(AutoRespInList);
}

void ClearAutoRespOutList()
{
    clearList(AutoRespOutList);
}

void QueueAutoRespInput(const QString &HexText, PClientListEntry Client)
{
    auto *rec = new TInOutMsgListEntry(HexText, false, Client);
    TThreadList<PInOutMsgListEntry>::Guard g(AutoRespInList);
    while (g->size() > AutoRespInMax)
        FreeInOutMsgListEntry(g->takeFirst());
    g->append(rec);
}

int SendAutoRespAnswers(TMainWindowIntf *Wnd)
{
    QList<PInOutMsgListEntry> taken;
    {
        TThreadList<PInOutMsgListEntry>::Guard g(AutoRespOutList);
        taken.swap(*g);
    }
    // The answers of one drain share one reading of the local time.
    QDateTime now;
    for (PInOutMsgListEntry rec : taken) {
        try {
            if (rec->pClient) {
                if (!now.isValid())
                    now = LocalNow();
                TThreadList<PClientListEntry>::Guard g(ClientList);
                rec->pClient->SeqTime = now;
            }
            if (Wnd && !rec->sData.isEmpty())
                Wnd->SendToClient(rec->sData, rec->sData, rec->bText, rec->pClient, nullptr);
        } catch (...) {
            QueueLog(QStringLiteral("send automatic response general error"), lvError);
        }
        FreeInOutMsgListEntry(rec);
    }
    return int(taken.size());
}

void SetAutoListEntryActive(PAutoListEntry Entry, bool Active)
{
    if (Entry)
        std::atomic_ref<bool>(Entry->bAct).store(Active, std::memory_order_relaxed);
}

// ---- evaluation ---------------------------------------------------------------------------

// Processor rule: matches when its processor is loaded and succeeds on the whole hex text
// (with "check output" set, the output must also equal sProcOut). String rule "Pos > 0" /
// "Pos = 0": whether the bytes of the value occur anywhere in the data, searched in the hex
// text at byte boundaries only (an empty value is never found). Integer rule, and string rule "=" / "<>": the iBytes bytes at
// byte iPos; the integer compares the rule's value (left) with the masked slice, the string
// compares the slice with the hex text of its value. Anything else never matches.
bool AutoRespRuleMatches(const TRuleListEntry &Rule, const QString &Hex)
{
    return AutoRespRuleMatches(Rule, Hex, TRuleMatchOptions());
}

bool AutoRespRuleMatches(const TRuleListEntry &Rule, const QString &Hex, const TRuleMatchOptions &Opt)
{
    switch (Rule.rulrType) {
    case rtProc: return procRuleMatches(Rule, Hex, Opt);
    case rtStr: return strRuleMatches(Rule, Hex, Opt);
    case rtInt: return intRuleMatches(Rule, Hex, Opt);
    default: return false;
    }
}

// A rule whose own active flag is cleared takes no part. An entry whose rules are all
// inactive matches nothing: it is not an entry without rules, which answers everything.
bool AutoRespEntryMatches(const TAutoListEntry &Entry, const QString &Hex)
{
    return AutoRespEntryMatches(Entry, Hex, TRuleMatchOptions());
}

bool AutoRespEntryMatches(const TAutoListEntry &Entry, const QString &Hex, const TRuleMatchOptions &Opt)
{
    if (Opt.NothingMatchesEmpty && (Entry.RuleEntries.isEmpty() || Hex.isEmpty()))
        return false;
    if (Entry.RuleEntries.isEmpty())
        return true;
    bool anyActive = false;
    for (const PRuleListEntry rule : Entry.RuleEntries) {
        if (!rule || (!rule->bAct && !Opt.EveryRuleTakesPart))
            continue;
        anyActive = true;
        const bool hit = AutoRespRuleMatches(*rule, Hex, Opt);
        if (Entry.bAndRuleList && !hit)
            return false;
        if (!Entry.bAndRuleList && hit)
            return true;
    }
    return Entry.bAndRuleList && anyActive;
}

PAutoListEntry FindAutoRespEntry(const QList<PAutoListEntry> &List, const QString &Hex)
{
    for (const PAutoListEntry entry : List) {
        if (!entry || !entryActive(*entry))
            continue;
        if (AutoRespEntryMatches(*entry, Hex))
            return entry;
    }
    return nullptr;
}

QString AutoRespAnswer(const TAutoListEntry &Entry, const QString &Hex, bool *Text)
{
    if (Text)
        *Text = Entry.bText;
    if (Entry.Proc && DataProcessorLoaded(Entry.Proc->LibHandle)) {
        QByteArray out;
        if (CallStartDataProcessorMsg(Entry.Proc->LibHandle, Hex.toLatin1(), Entry.Proc->ProcessParams, out) == 0) {
            // A hex answer is ASCII; Latin-1 keeps any other byte as it is, so a damaged one
            // fails the hex conversion of the sender instead of turning into other bytes.
            if (!Entry.bText)
                return QString::fromLatin1(out);
            // A text answer leaves byte for byte: what is not UTF-8 (and would come out
            // changed) is handed on as the hex text of its bytes.
            const QString text = QString::fromUtf8(out);
            if (text.toUtf8() == out)
                return text;
            if (Text)
                *Text = false;
            return BufferToHex(out);
        }
    }
    return Entry.sData;
}

TAutoRespOutcome AutoRespEvaluate(const QList<PAutoListEntry> &Entries, const QString &Hex, QString *Answer, bool *Text)
{
    const PAutoListEntry entry = FindAutoRespEntry(Entries, Hex);
    if (!entry)
        return TAutoRespOutcome::None;
    if (entry->bAckn)
        return TAutoRespOutcome::Acknowledged;
    bool text = entry->bText;
    const QString answer = AutoRespAnswer(*entry, Hex, &text);
    if (Answer)
        *Answer = answer;
    if (Text)
        *Text = text;
    return TAutoRespOutcome::Answered;
}

bool AutoRespHandleRecord(const TInOutMsgListEntry &Record)
{
    QString answer;
    bool text = false;
    switch (AutoRespEvaluate(AutoRespList, Record.sData, &answer, &text)) {
    case TAutoRespOutcome::Acknowledged: acknowledge(Record.pClient); return false;
    case TAutoRespOutcome::Answered: appendAnswer(answer, text, Record.pClient); return true;
    default: return false;
    }
}

bool AutoRespRoutePass(TAutoRespRoute &Route, int *Taken)
{
    const int n = Route.TakeInputs(AutoRespPassMax);
    bool answered = false;
    for (int i = 0; i < n; ++i) {
        try {
            const QString hex = Route.InputHex(i);
            QString answer;
            bool text = false;
            switch (AutoRespEvaluate(Route.InputEntries(i), hex, &answer, &text)) {
            case TAutoRespOutcome::Acknowledged: Route.Acknowledge(i); break;
            case TAutoRespOutcome::Answered:
                Route.Answer(i, answer, text);
                answered = true;
                break;
            default: break;
            }
        } catch (...) {
            QueueLog(QStringLiteral("automatic response general error"), lvError);
        }
    }
    try {
        Route.EndPass();
    } catch (...) {
        QueueLog(QStringLiteral("automatic response general error"), lvError);
    }
    if (Taken)
        *Taken = n;
    return answered;
}

namespace {

// The main window's route: AutoRespInList, every entry of AutoRespList, AutoRespOutList and
// the action codes 10 and 11.
class TMainAutoRespRoute final : public TAutoRespRoute {
public:
    explicit TMainAutoRespRoute(HWND Wnd = 0) : m_wnd(Wnd), m_msg(ProgramProfile().MsgAction) {}
    ~TMainAutoRespRoute() override { freeBatch(); }

    int TakeInputs(int Max) override
    {
        freeBatch();
        TThreadList<PInOutMsgListEntry>::Guard g(AutoRespInList);
        while (!g->isEmpty() && m_batch.size() < Max)
            m_batch.append(g->takeFirst());
        return int(m_batch.size());
    }
    QString InputHex(int Pos) const override { return m_batch.at(Pos)->sData; }
    QList<PAutoListEntry> InputEntries(int) override { return AutoRespList; }
    void Acknowledge(int Pos) override { acknowledge(m_batch.at(Pos)->pClient); }
    void Answer(int Pos, const QString &Answer, bool Text) override
    {
        appendAnswer(Answer, Text, m_batch.at(Pos)->pClient);
    }
    void EndPass() override { freeBatch(); }
    void AnswersQueued() override
    {
        // A window that is gone drops the first post; the answers then stay queued.
        if (PostMessage(m_wnd, m_msg, AutoRespActionAnswers, 0))
            PostMessage(m_wnd, m_msg, AutoRespActionData, 0);
    }
    bool WaitInput(int Ms) override { return AutoRespInList.WaitNotEmpty(Ms); }
    qsizetype InputCount() override { return AutoRespInList.Count(); }
    void WakeInput() override { AutoRespInList.Wake(); }
    // The main window takes the answers of one pass before the next ones come (its list keeps
    // at most AutoRespOutMax + 1).
    bool PauseOnBacklog() const override { return true; }

private:
    void freeBatch()
    {
        for (PInOutMsgListEntry rec : m_batch)
            FreeInOutMsgListEntry(rec);
        m_batch.clear();
    }

    const HWND m_wnd;
    const quint32 m_msg;
    QList<PInOutMsgListEntry> m_batch;
};

} // namespace

bool AutoRespPass(int *Taken)
{
    TMainAutoRespRoute route;
    return AutoRespRoutePass(route, Taken);
}

// ---- processors of the list ---------------------------------------------------------------

bool UnloadAutoRespProcessors()
{
    bool anyActive = false;
    for (PAutoListEntry entry : AutoRespList) {
        if (!entry)
            continue;
        if (entryActive(*entry))
            anyActive = true;
        UnloadDataProcessorCopy(entry->Proc);
        for (PRuleListEntry rule : entry->RuleEntries)
            if (rule)
                UnloadDataProcessorCopy(rule->Proc);
    }
    return anyActive;
}

void LoadAutoRespProcessors(qint32 InstanceNo, qint32 MonitorIdx)
{
    for (PAutoListEntry entry : AutoRespList) {
        if (!entry || !entryActive(*entry))
            continue;
        if (entry->Proc && entry->Proc->Proc && LoadDataProcessorCopy(entry->Proc) &&
            HasDataProcessorDialog(entry->Proc->LibHandle))
            CallSetupDataProcessorDialog(entry->Proc->LibHandle, true, InstanceNo, MonitorIdx);
        for (PRuleListEntry rule : entry->RuleEntries)
            if (rule && rule->rulrType == rtProc && rule->Proc && rule->Proc->Proc)
                LoadDataProcessorCopy(rule->Proc);
    }
}

// ---- the thread ---------------------------------------------------------------------------

TAutoResponsThread::TAutoResponsThread(bool CreateSuspended, HWND MainWnd)
    : TThread(CreateSuspended), MainWnd(MainWnd), m_route(std::make_shared<TMainAutoRespRoute>(MainWnd))
{
    SetStackSize(AutoRespStackSize);
    SetFreeOnTerminate(true);
    if (!CreateSuspended)
        Start();
}

TAutoResponsThread::TAutoResponsThread(bool CreateSuspended, std::shared_ptr<TAutoRespRoute> Route)
    : TThread(CreateSuspended), m_route(std::move(Route))
{
    SetStackSize(AutoRespStackSize);
    SetFreeOnTerminate(true);
    if (!CreateSuspended)
        Start();
}

void TAutoResponsThread::Execute()
{
    TAutoRespRoute &route = *m_route;
    while (!Terminated()) {
        int taken = 0;
        if (AutoRespRoutePass(route, &taken))
            route.AnswersQueued();
        if (Terminated())
            break;
        const int waitMs = g_passWaitMs.load();
        if (taken >= AutoRespPassMax && route.InputCount() > 0) {
            if (!route.PauseOnBacklog())
                continue; // a backlog the consumer keeps up with: the next pass at once
            std::unique_lock<std::mutex> lk(g_pauseMutex);
            g_pauseCv.wait_for(lk, std::chrono::milliseconds(waitMs), [this] { return Terminated(); });
        } else {
            // Idle: the next input is taken as soon as it is queued.
            route.WaitInput(waitMs);
        }
    }
}

void SetAutoRespPassWaitMs(int Ms)
{
    g_passWaitMs.store(Ms > 0 ? Ms : AutoRespPassSleepMs);
}

namespace {

std::shared_ptr<TThreadControl> startThread(TAutoResponsThread *t)
{
    t->SetPriority(ThreadPriorityLowest);
    std::shared_ptr<TThreadControl> ctl = t->Control();
    if (!t->Start()) {
        QueueLog(QStringLiteral("start automatic response failed"), lvError);
        delete t;
        return nullptr;
    }
    return ctl;
}

} // namespace

std::shared_ptr<TThreadControl> StartAutoResponsThread(HWND MainWnd)
{
    return startThread(new TAutoResponsThread(true, MainWnd));
}

std::shared_ptr<TThreadControl> StartAutoResponsThread(std::shared_ptr<TAutoRespRoute> Route)
{
    if (!Route)
        return nullptr;
    return startThread(new TAutoResponsThread(true, std::move(Route)));
}

void StopAutoResponsThread(std::shared_ptr<TThreadControl> &Ctl)
{
    StopAutoResponsThread(Ctl, nullptr);
}

void StopAutoResponsThread(std::shared_ptr<TThreadControl> &Ctl, TAutoRespRoute *Route)
{
    if (!Ctl)
        return;
    Ctl->Terminate();
    wakeEngine();
    if (Route)
        Route->WakeInput();
    // Woken from its wait or pause, the thread ends with the pass it is in. It never waits for
    // the GUI thread (it only posts), so the GUI thread waits here without serving any event:
    // no handler, timer or close runs inside the stop.
    Ctl->WaitFor(-1);
    Ctl.reset();
}
