/*
 * Keeps the program-wide lists, queues, settings and identifier counters, and creates, finds and
 * frees the heap records behind them. An Init function resets a record in place, handing out an
 * identifier where the record has one to draw; the matching Free function releases what the record
 * owns and then the record, and the Clear functions empty a container that way. Processor uses
 * also share a working directory on disk that disappears with its last holder. InitGenDatadefs
 * prepares the formats and the disk space thread, and DoneGenDatadefs ends that thread and empties
 * the IPC and recording queues.
 */
#include "core/gen_datadefs.h"

#include "core/cl_appdownloader.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/thrdCheckDiskSpace.h"
#include "core/thrdDatarate.h"
#include "platform/DynLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <limits>

#include <cstdio>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// ---- global objects -----------------------------------------------------------------------

QList<PMsgListEntry> MsgList;
// Like MsgList, these are plain lists of raw pointers without a lock of their own, whereas the
// TThreadList objects below carry one. Removing a pointer from a list does not free its record.
QList<PAutoListEntry> AutoRespList;
QList<PPreProcessor> PreProcList;
QList<PClSvrPreProcessor> ClSvrProcList;
TThreadList<PUrlListEntry> UrlList;
TThreadList<PIpcMsg> IpcMsgQueue;
TThreadList<PRecordingData> RecordingQueue;

TSerialSettings SerialSettings;
TRecordingProps RecordingProps;
TRecordingThreadData RecordingThreadData;
std::atomic<bool> Recording{false};

TRecordingThread *RecordingThread = nullptr;
TDataRateThread *DataRateThread = nullptr;
TCheckDiskSpaceThread *DiskSpaceThread = nullptr;
TAppDownloader *AppDownloader = nullptr;
bool AutoUpdate = false;

QString MsgLibPath;
QString MsgListFileName;
QString PreProcListFileName;

TFormatSettings TimeFormat;
TFormatSettings DotFormat;
TFormatSettings CompactFormat;

// Each counter holds the next number to hand out: processors start at 1, the other two at 0.
std::atomic<qint32> NextPreProcIdx{1};
std::atomic<qint32> NextAutoIdx{0};
std::atomic<qint32> NextUrlId{0};

namespace {

// Raises counter to at least value (never lowers it).
void raiseCounter(std::atomic<qint32> &counter, qint32 value)
{
    qint32 cur = counter.load();
    // A failed exchange reloads cur, so the loop ends as soon as another thread has raised the
    // counter far enough.
    while (cur < value && !counter.compare_exchange_weak(cur, value)) {
    }
}

// Raises counter past an identifier read from a file; an identifier at the top of the range
// leaves the counter there (used up) instead of wrapping it.
void notePast(std::atomic<qint32> &counter, qint64 id)
{
    if (id < 0)
        return;
    // The sum is made in 64 bits before it is capped: 41 raises the counter to at least 42, while
    // 2147483647 gives 2147483648, which is held to 2147483647 instead of overflowing.
    raiseCounter(counter, qint32(std::min<qint64>(id + 1, std::numeric_limits<qint32>::max())));
}

// The next identifier of counter, or -1 once the range is used up: the counter stops at the
// top of the range and never wraps to negative or already used numbers.
qint32 takeNext(std::atomic<qint32> &counter, const char *what)
{
    qint32 cur = counter.load();
    // The top value marks a used-up counter and is not handed out itself, so the last identifier
    // is 2147483646.
    while (cur < std::numeric_limits<qint32>::max()) {
        // Only the thread whose exchange succeeds owns cur; a loser gets the new value in cur and
        // tries again, so two threads cannot draw the same number.
        if (counter.compare_exchange_weak(cur, cur + 1))
            return cur;
    }
    // One flag serves all counters, so the log gets a single line, naming the counter that ran out
    // first, however often callers ask again.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        QueueLog(QStringLiteral("no %1 identifier left").arg(QLatin1String(what)), lvError);
    return -1;
}

// Working directories of processor uses, shared by every record with the same directory: the
// directory goes when the last record that holds it lets go.
std::mutex g_workDirMutex;
// Maps a cleaned absolute path to its live token. The references are weak, so the map itself does
// not keep a directory alive.
std::map<QString, std::weak_ptr<void>> g_workDirs;

// Its destructor deletes the directory with everything in it. The mutex stays locked during the
// removal, so acquireWorkDir cannot hand out the same path until the removal is over.
struct TWorkDirToken {
    QString Path;
    ~TWorkDirToken()
    {
        std::lock_guard<std::mutex> lk(g_workDirMutex);
        auto it = g_workDirs.find(Path);
        // A newer record may already have taken the directory again: leave it then.
        if (it != g_workDirs.end() && !it->second.expired())
            return;
        if (it != g_workDirs.end())
            g_workDirs.erase(it);
        QDir d(Path);
        if (d.exists())
            d.removeRecursively();
    }
};

std::shared_ptr<void> acquireWorkDir(const QString &dir)
{
    // Different spellings of one directory, such as with and without a final slash, must give one
    // key, or two tokens would each believe they own it.
    const QString key = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    std::lock_guard<std::mutex> lk(g_workDirMutex);
    auto it = g_workDirs.find(key);
    if (it != g_workDirs.end()) {
        // An entry can outlive its token for a moment, when the last holder has let go but the
        // destructor still waits for the mutex. lock() then yields null and a new token replaces
        // the entry; the old destructor sees it is live and leaves the directory.
        if (std::shared_ptr<void> live = it->second.lock())
            return live;
    }
    auto token = std::make_shared<TWorkDirToken>();
    token->Path = key;
    std::shared_ptr<void> ref = token;
    g_workDirs[key] = ref;
    return ref;
}

TFormatSettings systemFormat()
{
    const QLocale loc = QLocale::system();
    TFormatSettings f;
    const QString dp = loc.decimalPoint();
    f.DecimalSeparator = dp.isEmpty() ? QLatin1Char('.') : dp.at(0);
    f.DateSeparator = QLatin1Char('/');
    f.TimeSeparator = QLatin1Char(':');
    f.ShortDateFormat = loc.dateFormat(QLocale::ShortFormat);
    f.LongTimeFormat = loc.timeFormat(QLocale::LongFormat);
    // The first character of the short date pattern that is no letter becomes the separator:
    // "dd.MM.yyyy" gives a dot. A pattern of letters alone keeps the slash set above.
    for (QChar c : f.ShortDateFormat)
        if (!c.isLetter()) {
            f.DateSeparator = c;
            break;
        }
    return f;
}

} // namespace

qint32 BaudRateValue(TBaudRate rate)
{
    // Indexed by the ordinal of TBaudRate, so the order must follow the enumeration: ordinal 13
    // gives 9600. Ordinal 0 gives 0, and a value outside the table gives -1.
    static const qint32 values[BaudRateCount] = {0,       50,      75,      110,     134,     150,     200,    300,
                                                 600,     1200,    1800,    2400,    4800,    9600,    19200,  38400,
                                                 57600,   115200,  230400,  460800,  500000,  576000,  921600, 1000000,
                                                 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    const int i = static_cast<int>(rate);
    return i >= 0 && i < BaudRateCount ? values[i] : -1;
}

void InitGenDatadefs()
{
    SerialSettings = TSerialSettings();
    TimeFormat = systemFormat();
    // DotFormat and CompactFormat start as copies, so TimeFormat must be filled first; fields not
    // set below keep the system's values.
    DotFormat = TimeFormat;
    DotFormat.DecimalSeparator = QLatin1Char('.');
    DotFormat.DateSeparator = QLatin1Char('.');
    DotFormat.TimeSeparator = QLatin1Char(':');
    DotFormat.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    DotFormat.LongTimeFormat = QStringLiteral("hh:mm:ss");
    CompactFormat = TimeFormat;
    CompactFormat.DecimalSeparator = QLatin1Char('.');
    CompactFormat.DateSeparator = QLatin1Char('.');
    CompactFormat.TimeSeparator = QLatin1Char(':');
    CompactFormat.ShortDateFormat = QStringLiteral("ddMMyyyy");
    // Without separators the fields run together at fixed width: 09:05:03.042 becomes 090503042.
    CompactFormat.LongTimeFormat = QStringLiteral("hhmmsszzz");
    // A repeated call resets the serial settings and formats but keeps the thread that already
    // exists.
    if (!DiskSpaceThread) {
        DiskSpaceThread = new TCheckDiskSpaceThread(true, 10000);
        DiskSpaceThread->SetPriority(-2);
    }
}

void DoneGenDatadefs()
{
    if (DiskSpaceThread) {
        // A thread that was not started is deleted without waiting, as there is no run to end.
        DiskSpaceThread->Terminate();
        // A thread that does not end in time is left alone rather than freed under its feet.
        if (!DiskSpaceThread->Started() || DiskSpaceThread->WaitFor(1000))
            delete DiskSpaceThread;
        // Cleared even when the wait ran out, so a later InitGenDatadefs makes a new thread.
        DiskSpaceThread = nullptr;
    }
    // Only these two queues are emptied here; the message, processor, response and URL lists have
    // their own Clear functions.
    ClearIpcMsgList();
    ClearRecordingQueue();
    // The update launcher goes with the unit (its destructor removes the last hand-off file).
    delete AppDownloader;
    AppDownloader = nullptr;
}

// ---- messages -----------------------------------------------------------------------------

void InitDllMsg(TDllMsg *DllMsg)
{
    if (!DllMsg)
        return;
    DllMsg->sDllText.clear();
    DllMsg->iDllValue = 0;
    DllMsg->DllParams.clear();
}

void FreeDllMsg(TDllMsg *DllMsg)
{
    // Only the contents are reset: the record is embedded in its message entry and is not a heap
    // object to delete.
    InitDllMsg(DllMsg);
}

void InitMsgListEntry(PMsgListEntry Entry)
{
    if (!Entry)
        return;
    *Entry = TMsgListEntry();
    InitDllMsg(&Entry->DllMsg);
}

void FreeMsgListEntry(PMsgListEntry Entry)
{
    if (!Entry)
        return;
    FreeDllMsg(&Entry->DllMsg);
    delete Entry;
}

void ClearMsgEntries(QList<PMsgListEntry> *List)
{
    if (!List)
        return;
    while (!List->isEmpty())
        FreeMsgListEntry(List->takeFirst());
}

void ClearMsgList()
{
    ClearMsgEntries(&MsgList);
}

void DeleteMsgListEntry(PMsgListEntry Entry, QList<PMsgListEntry> *List)
{
    if (!Entry || !List)
        return;
    // Compares pointers, not contents. An entry that is not in the list is left untouched, not
    // freed.
    const qsizetype i = List->indexOf(Entry);
    if (i < 0)
        return;
    List->removeAt(i);
    FreeMsgListEntry(Entry);
}

// ---- processors ---------------------------------------------------------------------------

qint32 NewPreProcIdx()
{
    // Gives -1 once the numbers are used up, which InitPreProcessor stores as idx.
    return takeNext(NextPreProcIdx, "processor");
}

void NotePreProcIdx(qint32 Idx)
{
    notePast(NextPreProcIdx, Idx);
}

void InitPreProcessor(PPreProcessor Proc)
{
    if (!Proc)
        return;
    *Proc = TPreProcessor();
    Proc->idx = NewPreProcIdx();
}

void FreePreProcessor(PPreProcessor Proc)
{
    if (!Proc)
        return;
    Proc->LibHandle.reset();
    delete Proc;
}

void ClearPreProcList(QList<PPreProcessor> *List)
{
    if (!List)
        return;
    while (!List->isEmpty())
        FreePreProcessor(List->takeFirst());
}

PPreProcessor FindPreProcByIdx(qint32 Idx, const QList<PPreProcessor> *List)
{
    if (!List)
        return nullptr;
    for (PPreProcessor p : *List)
        if (p && p->idx == Idx)
            return p;
    return nullptr;
}

PPreProcessor FindPreProcByDll(const QString &FileName, const QList<PPreProcessor> *List)
{
    if (!List)
        return nullptr;
    // The file name is compared exactly, including case, so another spelling of the same path is
    // not found.
    for (PPreProcessor p : *List)
        if (p && p->sDllFn == FileName)
            return p;
    return nullptr;
}

bool PreProcDllExists(const QString &FileName, const QList<PPreProcessor> *List)
{
    return FindPreProcByDll(FileName, List) != nullptr;
}

bool PreProcNameExists(const QString &Name, const QList<PPreProcessor> *List, PPreProcessor Except)
{
    if (!List)
        return false;
    // Except lets a caller test a record's new name without the record colliding with itself.
    for (PPreProcessor p : *List)
        if (p && p != Except && p->sName == Name)
            return true;
    return false;
}

void GetPreProcName(QString &Name, PPreProcessor Proc)
{
    Name = Proc ? Proc->sName : QString();
}

QString CutPreProcName(const QString &Name)
{
    if (Name.size() <= PreProcNameMax)
        return Name;
    qsizetype n = PreProcNameMax;
    // If the cut would fall inside a surrogate pair, its first half is dropped too, so the result
    // is one unit shorter than PreProcNameMax but remains valid text.
    if (Name.at(n - 1).isHighSurrogate())
        --n;
    return Name.left(n);
}

// Copies through a temporary file beside Dest, so Dest is either the old file or the complete new
// one. On failure the result is false, Error (if given) holds the reason, and Dest keeps its old
// content.
bool CopyPreProcLib(const QString &Source, const QString &Dest, QString *Error)
{
    auto fail = [Error](const QString &text) {
        if (Error)
            *Error = text;
        return false;
    };
    const QFileInfo src(Source);
    if (!src.isFile())
        return fail(QStringLiteral("no such file: ") + Source);
    const QFileInfo dst(Dest);
    // Source and Dest may be one file under two names, for instance through a symbolic link; there
    // is nothing to copy then.
    if (dst.exists() && src.canonicalFilePath() == dst.canonicalFilePath())
        return true;
    const QString dir = dst.absolutePath();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create directory ") + dir);
    // Read from the descriptor the library guard passed, so the copy holds exactly the checked file.
    QString why;
    const int fd = TDynLib::OpenChecked(Source, &why);
    if (fd < 0)
        return fail(why);
    QFile in;
    // AutoCloseHandle passes the descriptor to the QFile. If open fails it was not taken over and
    // must be closed here.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(in.errorString());
    }
    // The temporary file lies in the directory of Dest because rename cannot cross file systems.
    // Until auto-remove is switched off, every early return deletes it.
    QTemporaryFile tmp(dir + QLatin1Char('/') + dst.fileName() + QStringLiteral(".XXXXXX.tmp"));
    if (!tmp.open())
        return fail(tmp.errorString());
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0)
            return fail(in.errorString());
        if (n == 0)
            break;
        if (tmp.write(buf, n) != n)
            return fail(tmp.errorString());
    }
    // Buffered data is written out now, so that a full disk is reported before Dest is replaced.
    if (!tmp.flush())
        return fail(tmp.errorString());
    struct stat st {};
    // A temporary file is created for its owner alone, so the permissions of the source are
    // carried over. The mask strips the file type: 0100755 becomes 0755. A failure here does not
    // stop the copy.
    if (::fstat(in.handle(), &st) == 0)
        ::fchmod(tmp.handle(), st.st_mode & 07777);
    const QByteArray from = QFile::encodeName(tmp.fileName());
    const QByteArray to = QFile::encodeName(dst.absoluteFilePath());
    tmp.close();
    // rename(2) replaces Dest in one step; a process that has the old copy loaded keeps it.
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(QStringLiteral("cannot rename the copy to ") + Dest);
    // The temporary name no longer exists after the rename, so the destructor has nothing left to
    // remove.
    tmp.setAutoRemove(false);
    return true;
}

// ---- processor uses -----------------------------------------------------------------------

void InitClSvrPreProcessor(PClSvrPreProcessor Use, qint32 AppId, qint32 InstanceNo)
{
    if (!Use)
        return;
    *Use = TClSvrPreProcessor();
    Use->Proc = nullptr;
    Use->idx = -1;
    Use->appId = AppId;
    // Without an absolute configuration directory the directory would land below the working
    // directory (and be removed from there with its last record): no directory then, so no
    // copy is loaded.
    if (ConfigDir.isEmpty() || !QDir::isAbsolutePath(ConfigDir)) {
        Use->WorkDir.clear();
        QueueLog(QStringLiteral("processor directory refused: the configuration directory is not set"), lvError);
        return;
    }
    // ConfigDir is joined as it stands and must end in a slash. Instance 2 and application 101
    // give "Procs_2_101/" below it.
    Use->WorkDir = ConfigDir + QStringLiteral("Procs_") + QString::number(InstanceNo) + QLatin1Char('_') +
                   QString::number(AppId) + QLatin1Char('/');
    // The reference is taken before the directory is made: a removal by a former last holder is
    // finished by then, or will find the new token and keep away. In the other order it could
    // delete the directory just made.
    Use->WorkDirRef = acquireWorkDir(Use->WorkDir);
    // A directory that cannot be made leaves WorkDir set; the copies into it fail later.
    QDir().mkpath(Use->WorkDir);
}

void FreeClSvrPreProcessor(PClSvrPreProcessor Use)
{
    if (!Use)
        return;
    // The library is let go before the directory, since dropping the last reference deletes the
    // directory and the library copies in it.
    Use->LibHandle.reset();
    Use->WorkDirRef.reset();
    delete Use;
}

void ClearClSvrProcList(QList<PClSvrPreProcessor> *List)
{
    if (!List)
        return;
    while (!List->isEmpty())
        FreeClSvrPreProcessor(List->takeFirst());
}

PClSvrPreProcessor FindClSvrProcByAppId(qint32 AppId)
{
    for (PClSvrPreProcessor p : ClSvrProcList)
        if (p && p->appId == AppId)
            return p;
    return nullptr;
}

qint32 GetAutoRespAppId()
{
    // Every automatic-response entry and rule uses this number, so within one instance they all
    // share a single working directory.
    return 100 + 1;
}

// ---- automatic-response entries and rules -------------------------------------------------

qint32 NewAutoListIdx()
{
    return takeNext(NextAutoIdx, "automatic-response");
}

void NoteAutoListIdx(quint32 Idx)
{
    // Widened to 64 bits so that a number above 2147483647 stays positive and uses the counter up,
    // where a 32-bit signed value would turn negative and be ignored.
    notePast(NextAutoIdx, qint64(Idx));
}

// Overwrites the record without freeing what it points to, so it is meant for a new record, not
// one that already owns a processor use or rules.
void InitAutoListEntry(PAutoListEntry Entry, qint32 InstanceNo)
{
    if (!Entry)
        return;
    *Entry = TAutoListEntry();
    // When no number is left, -1 becomes 4294967295 here.
    Entry->idx = static_cast<quint32>(NewAutoListIdx());
    Entry->Proc = new TClSvrPreProcessor;
    InitClSvrPreProcessor(Entry->Proc, GetAutoRespAppId(), InstanceNo);
}

void InitRuleListEntry(PRuleListEntry Rule, qint32 InstanceNo)
{
    if (!Rule)
        return;
    *Rule = TRuleListEntry();
    // The rule owns this processor use; FreeRuleListEntry releases it.
    Rule->Proc = new TClSvrPreProcessor;
    InitClSvrPreProcessor(Rule->Proc, GetAutoRespAppId(), InstanceNo);
}

void FreeRuleListEntry(PRuleListEntry Rule)
{
    if (!Rule)
        return;
    FreeClSvrPreProcessor(Rule->Proc);
    Rule->Proc = nullptr;
    delete Rule;
}

void ClearRuleList(QList<PRuleListEntry> *Rules)
{
    if (!Rules)
        return;
    while (!Rules->isEmpty())
        FreeRuleListEntry(Rules->takeFirst());
}

// Frees the entry with its processor use and all its rules, but does not take it out of
// AutoRespList; the caller must do that first, as ClearAutoList does.
void FreeAutoListEntry(PAutoListEntry Entry)
{
    if (!Entry)
        return;
    FreeClSvrPreProcessor(Entry->Proc);
    Entry->Proc = nullptr;
    ClearRuleList(&Entry->RuleEntries);
    delete Entry;
}

void ClearAutoList()
{
    while (!AutoRespList.isEmpty())
        FreeAutoListEntry(AutoRespList.takeFirst());
}

PAutoListEntry FindAutoListEntry(quint32 Idx)
{
    for (PAutoListEntry e : AutoRespList)
        if (e && e->idx == Idx)
            return e;
    return nullptr;
}

// ---- URL requests -------------------------------------------------------------------------

quint32 NewUrlId()
{
    // A used-up counter shows as 4294967295, the unsigned form of -1.
    return static_cast<quint32>(takeNext(NextUrlId, "URL request"));
}

void InitUrlListEntry(PUrlListEntry Entry)
{
    if (!Entry)
        return;
    *Entry = TUrlListEntry();
    Entry->Id = NewUrlId();
}

void FreeUrlListEntry(PUrlListEntry Entry)
{
    if (!Entry)
        return;
    Entry->ItemList.clear();
    delete Entry;
}

void ClearUrlList()
{
    QList<PUrlListEntry> taken;
    {
        // The lock covers only the swap. The entries are freed afterwards, when no other thread
        // can reach them through the list, so users of UrlList do not wait for the freeing.
        TThreadList<PUrlListEntry>::Guard g(UrlList);
        taken.swap(*g);
    }
    for (PUrlListEntry e : taken)
        FreeUrlListEntry(e);
}

void DeleteUrlListEntry(PUrlListEntry Entry)
{
    if (!Entry)
        return;
    bool found = false;
    {
        TThreadList<PUrlListEntry>::Guard g(UrlList);
        // Removal under the lock decides who frees: if two threads delete the same entry, only one
        // finds it in the list. The pointer is merely compared here, so an entry already gone is
        // not touched.
        found = g->removeOne(Entry);
    }
    if (found)
        FreeUrlListEntry(Entry);
}

std::optional<TUrlListEntry> FindUrlListEntry(quint32 Id)
{
    // Returns a copy made while the lock is held, because another thread may free the entry as
    // soon as the lock is released. Changes to the copy do not reach the list.
    TThreadList<PUrlListEntry>::Guard g(UrlList);
    for (PUrlListEntry e : *g)
        if (e && e->Id == Id)
            return *e;
    return std::nullopt;
}

// ---- queues -------------------------------------------------------------------------------

void ClearIpcMsgList()
{
    IpcMsgQueue.FreeAll([](PIpcMsg m) { delete m; });
}

void FreeRecordingData(PRecordingData Block)
{
    if (!Block)
        return;
    Block->Data.clear();
    delete Block;
}

void ClearRecordingQueue()
{
    // Uses FreeRecordingData as the deleter, so blocks still waiting in the queue are discarded,
    // not written.
    RecordingQueue.FreeAll(FreeRecordingData);
}

// ---- records of other programs ------------------------------------------------------------

void InitDataProcessor(TDataProcessor *Rec)
{
    if (Rec)
        *Rec = TDataProcessor();
}

void InitRuleParam(TRuleParam *Rec)
{
    if (Rec)
        *Rec = TRuleParam();
}
