// Data-rate measurement: the owner feeds running byte totals per measured object; the thread
// turns their growth into one rate sample (bit/s) per second and keeps the average of the
// last ten samples.
#pragma once

#include "core/AvgCtr.h"
#include "platform/TThread.h"
#include "platform/TThreadList.h"

#include <QtGlobal>
#include <functional>

struct TDataRateEntry {
    qint32 Id = 0;
    qint64 RxBytes = 0;     // received since the last sample
    qint64 TxBytes = 0;     // sent since the last sample
    qint64 LastRxTotal = 0; // receive total at the last update
    qint64 LastTxTotal = 0;
    double RxRate = 0.0; // bit/s of the last sample
    double TxRate = 0.0;
    qint64 SampleTime = 0; // clock value (ms) of the last sample
    TAverageCounter RxAverage;
    TAverageCounter TxAverage;
    bool SkipNext = false; // the next sampling pass leaves the entry alone once
};
using PDataRateEntry = TDataRateEntry *;

class TDataRateThread : public TThread {
public:
    explicit TDataRateThread(bool createSuspended = true);
    ~TDataRateThread() override;

    void UpdateTotals(qint32 id, qint64 rxTotal, qint64 txTotal);
    bool GetRates(qint32 id, float &rxRate, float &txRate);
    bool GetAverageRates(qint32 id, float &rxRate, float &txRate);
    // Restarts the measurement of the entry; the owner restarts its totals at 0 with it.
    PDataRateEntry ResetEntry(qint32 id);
    // The entry's pointer is only meaningful while the entry is listed; use the getters.
    PDataRateEntry FindEntry(qint32 id);
    bool HasEntry(qint32 id);
    bool HasEntryRec(PDataRateEntry entry);
    void ClearEntries();
    static void FreeEntry(PDataRateEntry entry);

    // One sampling pass (the thread runs one per second).
    void SamplePass();

    // Milliseconds of a monotonic clock; replaceable before the thread starts (tests).
    std::function<qint64()> Clock;
    // Milliseconds between passes.
    int Interval = 1000;

    TThreadList<PDataRateEntry> Entries;

protected:
    void Execute() override;

private:
    PDataRateEntry findLocked(QList<PDataRateEntry> &list, qint32 id);
    // The entry's last sample (or its averages); a negative value gives 0, no entry false.
    bool readRates(qint32 id, bool average, float &rxRate, float &txRate);
    qint64 now() const;
};
