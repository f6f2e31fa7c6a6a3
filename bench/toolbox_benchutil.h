// What the toolbox benchmarks (toolbox_bench.cpp, toolbox_scan_bench.cpp) share: the clock
// reading in ms, the generated ping list they are measured on (20 groups, every field of every
// entry set to a value of its own) and a timed run of a peer program. Header only (each bench
// is one program built by its script).
#pragma once

#include "toolbox/pinglistfile.h"
#include "toolbox/tbsettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace toolboxbench {

using namespace zeltoolbox;

inline double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

// 20 groups; every field of every entry set to a value of its own. No group is automatic and
// every address is a loopback one (127.0.0.0/8), so nothing a benchmark does with the list
// sends a packet to another host; the IPv6 entries are never pinged (no pass runs on them).
inline QByteArray makeList(int entries)
{
    ResetSettings(QString());
    QList<PGroupListEntry> list;
    const int groups = 20;
    TDateTime day = 0;
    ParseDateTimeText(QStringLiteral("01.02.2024 12:30:15"), day);
    for (int gi = 0; gi < groups; ++gi) {
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, gi);
        g->sName = QStringLiteral("group %1 & <lab>").arg(gi);
        g->sInfo = QStringLiteral("info of group %1").arg(gi);
        g->bAuto = false;
        g->iInterval = 30 + gi;
        g->bMonitor = gi % 3 == 0;
        g->DataProcessor.iSequence = gi;
        g->EmailConfig.sSubject = QStringLiteral("subject %1").arg(gi);
        *g->EmailConfig.receiverList = QStringList{QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
        g->EmailConfig.accountIdx = gi;
        g->bExpanded = true;
        for (int k = 0; k < entries / groups; ++k) {
            auto *e = new TPingListEntry;
            InitPingListEntry(g, e);
            const int n = gi * (entries / groups) + k;
            e->bActive = n % 4 != 0;
            e->ipAddr = qint32(0x7F000000u + quint32(n) + (n % 2 ? 0x00800000u : 0));
            e->sDescr = QStringLiteral("host %1").arg(n);
            e->sInfo = QStringLiteral("room %1, rack %2").arg(n % 50).arg(n % 7);
            e->iTimeout = 1000 + n % 9;
            e->lastPing = day + n / 86400.0;
            e->iCount = 1 + n % 5;
            e->iTtl = 64;
            e->resname = QStringLiteral("host%1.example.org").arg(n);
            e->mac = n % 10 == 0 ? QStringLiteral("00:00:0c:%1:00:01").arg(n % 256, 2, 16, QLatin1Char('0'))
                                 : QString();
            e->bArp = n % 2;
            e->bResolve = n % 3;
            e->Statistics.statLastPingOk = day + 1;
            e->Statistics.statLastError = day - 1;
            e->Statistics.statLastIpPingOk = day + 2;
            e->IpPing.bActiveIp = n % 5 == 0;
            e->IpPing.ipPort = 1000 + n % 60000;
            e->IpPing.iBindIpIp = qint32(0x7F000001u);
            e->IpPing.sSendMsg = QStringLiteral("GET /status?n=%1").arg(n);
            e->IpPing.ipProtocol = TIpProtocol(n % 3);
            e->IpPing.EvalRuleIdx = n % 4 - 1;
            e->IpAddrType = n % 50 == 1 ? ipt6 : ipt4;
            e->sIp6 = e->IpAddrType == ipt6 ? QStringLiteral("fe80::%1").arg(n, 0, 16)
                                            : QStringLiteral("0:0:0:0:0:0:0:0");
            e->sUri = QStringLiteral("host%1.example.org").arg(n);
            g->PingEntries->Add(EntryKey(*e), e);
        }
        list.append(g);
    }
    const QByteArray data = SerialisePingList(list, {});
    for (PGroupListEntry g : list)
        ReleaseGroupEntry(g, nullptr, -1);
    return data;
}

// Runs a program to its end; the wall time in ms, or -1 when it failed.
inline double runTimed(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    const double d = ms(t);
    if (out)
        *out = p.readAllStandardOutput();
    return d;
}

} // namespace toolboxbench
