/*
 * Turns running byte totals into bit rates. UpdateTotals adds the growth since the previous call
 * to the byte counters, SamplePass, run by the thread, divides them by the elapsed time and
 * empties them, and the getters return the latest sample or the averages. These steps take the
 * lock of Entries, so no bytes are added while a pass is emptying the counters.
 */
#include "core/thrdDatarate.h"

#include <chrono>

TDataRateThread::TDataRateThread(bool createSuspended) : TThread(createSuspended)
{
    SetStackSize(4 * 1024 * 1024);
    SetFreeOnTerminate(true);
}

TDataRateThread::~TDataRateThread()
{
    // Also when not freed with delete: the thread ends before the members go.
    EndAndWait();
    ClearEntries();
}

qint64 TDataRateThread::now() const
{
    if (Clock)
        return Clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

PDataRateEntry TDataRateThread::findLocked(QList<PDataRateEntry> &list, qint32 id)
{
    for (PDataRateEntry e : list)
        if (e && e->Id == id)
            return e;
    return nullptr;
}

void TDataRateThread::UpdateTotals(qint32 id, qint64 rxTotal, qint64 txTotal)
{
    TThreadList<PDataRateEntry>::Guard g(Entries);
    if (PDataRateEntry e = findLocked(*g, id)) {
        // Totals of 1000 and then 1500 add 500. A total that falls back subtracts, and the counter
        // stops at 0 so that no negative rate arises.
        e->RxBytes += rxTotal - e->LastRxTotal;
        if (e->RxBytes < 0)
            e->RxBytes = 0;
        e->TxBytes += txTotal - e->LastTxTotal;
        if (e->TxBytes < 0)
            e->TxBytes = 0;
        e->LastRxTotal = rxTotal;
        e->LastTxTotal = txTotal;
        return;
    }
    // The first call for an id only sets the baseline: the bytes already in its totals give no
    // rate, and growth counts from the next call.
    auto *e = new TDataRateEntry;
    e->Id = id;
    e->LastRxTotal = rxTotal;
    e->LastTxTotal = txTotal;
    e->SampleTime = now();
    e->RxAverage.SetMode(actSingle);
    e->RxAverage.SetSize(10);
    e->TxAverage.SetMode(actSingle);
    e->TxAverage.SetSize(10);
    g->append(e);
}

bool TDataRateThread::readRates(qint32 id, bool average, float &rxRate, float &txRate)
{
    // Set before the lookup, so an unknown id leaves both at 0.
    rxRate = 0;
    txRate = 0;
    TThreadList<PDataRateEntry>::Guard g(Entries);
    PDataRateEntry e = findLocked(*g, id);
    if (!e)
        return false;
    const float rx = average ? e->RxAverage.GetAverage() : float(e->RxRate);
    const float tx = average ? e->TxAverage.GetAverage() : float(e->TxRate);
    rxRate = rx > 0 ? rx : 0.0f;
    txRate = tx > 0 ? tx : 0.0f;
    return true;
}

bool TDataRateThread::GetRates(qint32 id, float &rxRate, float &txRate)
{
    return readRates(id, false, rxRate, txRate);
}

bool TDataRateThread::GetAverageRates(qint32 id, float &rxRate, float &txRate)
{
    return readRates(id, true, rxRate, txRate);
}

PDataRateEntry TDataRateThread::ResetEntry(qint32 id)
{
    TThreadList<PDataRateEntry>::Guard g(Entries);
    PDataRateEntry e = findLocked(*g, id);
    if (!e)
        return nullptr;
    e->LastRxTotal = 0;
    e->LastTxTotal = 0;
    // Bytes counted before the reset belong to the old measurement, not to the first rate
    // after it.
    e->RxBytes = 0;
    e->TxBytes = 0;
    e->SampleTime = now();
    e->RxAverage.Clear();
    e->TxAverage.Clear();
    // The skipped pass leaves SampleTime at the moment of the reset, so the first rate afterwards
    // covers the whole time since then.
    e->SkipNext = true;
    return e;
}

PDataRateEntry TDataRateThread::FindEntry(qint32 id)
{
    TThreadList<PDataRateEntry>::Guard g(Entries);
    return findLocked(*g, id);
}

bool TDataRateThread::HasEntry(qint32 id)
{
    return FindEntry(id) != nullptr;
}

bool TDataRateThread::HasEntryRec(PDataRateEntry entry)
{
    if (!entry)
        return false;
    TThreadList<PDataRateEntry>::Guard g(Entries);
    // Identity first, so a freed record is never read.
    if (!g->contains(entry))
        return false;
    return findLocked(*g, entry->Id) != nullptr;
}

void TDataRateThread::FreeEntry(PDataRateEntry entry)
{
    delete entry;
}

void TDataRateThread::ClearEntries()
{
    Entries.FreeAll(FreeEntry);
}

void TDataRateThread::SamplePass()
{
    TThreadList<PDataRateEntry>::Guard g(Entries);
    // Read under the lock, as the SampleTime values are, so with a monotonic clock the elapsed
    // time below is not negative.
    const qint64 t = now();
    for (PDataRateEntry e : *g) {
        if (!e)
            continue;
        if (e->SkipNext) {
            e->SkipNext = false;
            continue;
        }
        const qint64 ms = t - e->SampleTime;
        // Bytes of a shorter span stay counted and go into a later sample, so samples are at least
        // a second apart even with a smaller Interval.
        if (ms < 1000)
            continue;
        const double secs = double(ms) / 1000.0;
        // 125000 bytes over 1250 ms give 125000 * 8 / 1.25 = 800000 bit/s; dividing by the
        // measured time keeps the rate right when a pass comes late.
        e->RxRate = double(e->RxBytes) * 8.0 / secs;
        e->TxRate = double(e->TxBytes) * 8.0 / secs;
        e->RxAverage.AddSingle(float(e->RxRate));
        e->TxAverage.AddSingle(float(e->TxRate));
        e->RxBytes = 0;
        e->TxBytes = 0;
        e->SampleTime = t;
    }
}

void TDataRateThread::Execute()
{
    while (!Terminated()) {
        SamplePass();
        // Sleep in short slices so a terminate request ends the thread promptly.
        for (int waited = 0; waited < Interval && !Terminated(); waited += 20)
            Sleep(20);
    }
}
