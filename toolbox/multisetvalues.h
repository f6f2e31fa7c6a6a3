// TMultiSetValues: what the multi-set form ("Setup Parametres") hands back to the commands that
// edit many ping entries at once: the parameter numbers the user ticked and their values
// (plain values as Boolean, string or integer; the two action processors; the bind, send and
// evaluation records). A number that is not ticked leaves its field alone.
//
// ApplyMultiSet writes the ticked values into one entry by the parameter table:
//   1 bActive, 2 sDescr, 3 sInfo, 101 bActivePing, 102 bMonitor, 103 iCount, 104 iTimeout,
//   105 iTtl, 106 bResolve, 107 bArp, 108 DataProcessor (whole), 109 bNotfyIcmp, 110 bNotfyIp,
//   201 bActiveIp, 203 ipProtocol, 204 ipPort, 206 iTimeoutIp, 207 bind (bBindIp, iBindIpIp,
//   iBindPortIp), 208 send (bSendIp, bSendBin, sSendMsg), 209 evaluation (bDataEval,
//   EvalRuleIdx, iDataTimeOut), 210 IpPing.DataProcessor (whole), 211 bForceIpPing,
//   212 bHttpPost. 205 ("Client/Server") is never written. The ping tree applies 109 and 110,
//   the group dialog's member list does not (WithNotify).
#pragma once

#include "engine/ui/fr_valbindip.h"
#include "engine/ui/fr_valsendmsg.h"
#include "toolbox/tbdatadefs.h"

#include <QHash>
#include <QSet>
#include <QVariant>

namespace zeltoolbox {

struct TMultiSetValues {
    QSet<qint32> Ticked;
    QHash<qint32, QVariant> Values;
    QHash<qint32, TDataProcessor> Processors; // 108, 210
    TBindParams Bind;                         // 207
    TSendMsg SendMsg;                         // 208
    TRuleParam Rule;                          // 209
    bool Has(qint32 Id) const { return Ticked.contains(Id); }
};

void ApplyMultiSet(TPingListEntry &Entry, const TMultiSetValues &Values, bool WithNotify);

} // namespace zeltoolbox
