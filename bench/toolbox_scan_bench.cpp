// By hand (bench/toolbox_scan_bench.sh, which runs this inside the scanner's network
// namespace): finding hosts in the toolbox against peer tools, in one run, every side timed
// with the monotonic clock.
//   scan:   per round the neighbour table is filled by a ping sweep of the far end's
//           addresses, then the scan window's "Scan-Time" of the /24 (the toolbox started for
//           real, its docked scan window driven through its Start button) against
//           "arp-scan -I <if> <segment>.0/24" and "nmap -sn <segment>.0/24" (both ask the
//           wire; their wall time from start to end); each side's MAC / address pairs are
//           compared with the ones "ip neigh" shows after the sweep, and those with the far
//           end's own (address .<n> has 02:39:00:00:00:<n in hex>). "Scan-Time" ends at the
//           collection tick (once a second) that finds every ARP thread done, so its floor is
//           about 1000 ms; the longest thread's TimeMs shows the work under it
//   filter: the ping tree's filter on the description criterion (ApplyFilter) on the
//           5000-entry list of the list benchmark against
//           xmllint --xpath "count(...)" of the same criterion in that file (its time includes
//           parsing); the numbers of matching entries compared
//   large:  ApplyFilter and a FindNext that walks the whole tree (a text no row has) on the
//           same list with 20000 entries, printed
// Rounds give median and spread (min..max). The largest gap of the main window's 500 ms
// status tick is taken over the scans and filters (not over the sweeps and peer runs, which
// the bench itself waits for).
// usage: toolbox_scan_bench SEGMENT IFACE ROUNDS   (SEGMENT: the first three octets)
#include "bench/toolbox_benchutil.h"
#include "toolbox/fr_ping.h"
#include "toolbox/frm_scanip.h"
#include "toolbox/frm_search.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include "controls/BevelLabel.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "engine/ui/recordlistmodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zeltoolbox;

namespace {

using namespace toolboxbench;

struct TStat {
    std::vector<double> v;
    void add(double x)
    {
        if (x >= 0)
            v.push_back(x);
    }
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : (s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2);
    }
    QString text() const
    {
        if (v.empty())
            return QStringLiteral("-");
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return QStringLiteral("%1 ms [%2..%3]").arg(median(), 0, 'f', 1).arg(*lo, 0, 'f', 1).arg(*hi, 0, 'f', 1);
    }
};

// Address -> lower-case MAC.
using TPairs = QMap<QString, QString>;

QString pairsText(const TPairs &p)
{
    QStringList l;
    for (auto it = p.begin(); it != p.end(); ++it)
        l << it.key() + QLatin1Char('=') + it.value();
    return l.join(QLatin1Char(' '));
}

// Every address of the segment that "ip neigh" shows with a link-layer address.
TPairs neighbours(const QString &iface, const QString &segment)
{
    QByteArray out;
    runTimed(QStringLiteral("ip"), {QStringLiteral("neigh"), QStringLiteral("show"), QStringLiteral("dev"), iface},
             &out);
    static const QRegularExpression re(QStringLiteral("^(\\S+) lladdr ([0-9a-f:]{17})"));
    TPairs r;
    for (const QString &l : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = re.match(l);
        if (m.hasMatch() && m.captured(1).startsWith(segment + QLatin1Char('.')))
            r.insert(m.captured(1), m.captured(2));
    }
    return r;
}

// Lines "<addr>\t<mac>\t<vendor>".
TPairs arpScanPairs(const QByteArray &out)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+\\.\\d+\\.\\d+\\.\\d+)\\s+([0-9a-fA-F:]{17})"));
    TPairs r;
    for (const QString &l : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = re.match(l);
        if (m.hasMatch())
            r.insert(m.captured(1), m.captured(2).toLower());
    }
    return r;
}

// "Nmap scan report for [name (]<addr>[)]" followed by "MAC Address: <MAC> (...)".
TPairs nmapPairs(const QByteArray &out)
{
    static const QRegularExpression host(QStringLiteral("^Nmap scan report for (?:.*\\()?(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
    static const QRegularExpression mac(QStringLiteral("^MAC Address: ([0-9A-Fa-f:]{17})"));
    TPairs r;
    QString addr;
    for (const QString &l : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        QRegularExpressionMatch m = host.match(l);
        if (m.hasMatch()) {
            addr = m.captured(1);
            continue;
        }
        m = mac.match(l);
        if (m.hasMatch() && !addr.isEmpty())
            r.insert(addr, m.captured(1).toLower());
    }
    return r;
}

// The ping sweep: one ICMP echo request to every address of the far end (a raw socket, so
// python3 needs root), then the replies for at most 3 s; prints how many did not answer.
const char *kSweep = R"(import socket, struct, sys, time
seg, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def csum(b):
    s = sum(struct.unpack('!%dH' % (len(b) // 2), b)); s = (s >> 16) + (s & 0xffff); s += s >> 16
    return ~s & 0xffff
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
want = {'%s.%d' % (seg, i) for i in range(first, last + 1)}
for i, a in enumerate(sorted(want)):
    h = struct.pack('!BBHHH', 8, 0, 0, 0x3939, i) + b'zeltoolbox sweep'
    s.sendto(h[:2] + struct.pack('!H', csum(h)) + h[4:], (a, 0))
s.settimeout(0.2)
end = time.monotonic() + 3
while want and time.monotonic() < end:
    try:
        d, (a, _) = s.recvfrom(2048)
    except socket.timeout:
        continue
    if d[20] == 0: want.discard(a)
print(len(want))
)";

// Fills the neighbour table; the number of addresses that did not answer (-1: the sweep failed).
int sweep(const QString &segment, int first, int last)
{
    QByteArray out;
    if (runTimed(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kSweep), segment, QString::number(first),
                  QString::number(last)},
                 &out) < 0)
        return -1;
    return out.trimmed().toInt();
}

// The main window's status tick: the largest gap while measuring.
struct TTickGap {
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 maxGap = 0;
    bool on = false;
    void start()
    {
        on = true;
        last = clock.elapsed();
    }
    void stop()
    {
        if (on)
            maxGap = std::max(maxGap, clock.elapsed() - last);
        on = false;
    }
    void tick()
    {
        if (!on)
            return;
        const qint64 now = clock.elapsed();
        maxGap = std::max(maxGap, now - last);
        last = now;
    }
};

void spin(qint64 msTime)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msTime)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct TFilterRun {
    TStat apply, find;
    int shown = -1;
};

int shownEntries(TPing_Frame *f)
{
    int n = 0;
    TPingTreeItem *top = f->TopRow();
    for (int g = 0; top && g < top->childCount(); ++g)
        for (int i = 0; i < top->child(g)->childCount(); ++i) {
            const TPingTreeItem *r = TPing_Frame::Row(top->child(g)->child(i));
            n += r->Data.NodeKind == nkEntry && !r->isHidden() ? 1 : 0;
        }
    return n;
}

// The description filter and a whole-tree search, timed in rounds.
void filterRounds(TZelmora_MainForm *form, TTickGap &gap, const QString &criterion, int rounds, TFilterRun &run)
{
    TPing_Frame *f = form->Ping_Frame;
    TbSettings.FilterConfig = TFilterConfig();
    TbSettings.FilterConfig.FltAct = TbSettings.FilterConfig.FltInAct = false;
    TbSettings.FilterConfig.FltOk = TbSettings.FilterConfig.FltWarn = TbSettings.FilterConfig.FltErr =
        TbSettings.FilterConfig.FltUnk = false;
    TbSettings.FilterConfig.FltIpOk = TbSettings.FilterConfig.FltIpWarn = TbSettings.FilterConfig.FltIpErr =
        TbSettings.FilterConfig.FltIpUnk = false;
    TbSettings.FilterConfig.FltIpAct = false;
    TbSettings.FilterConfig.FltDescAct = true;
    TbSettings.FilterConfig.FltDesc = criterion;
    TFindDialog_Form *d = FindDialog();
    d->SearchText = QStringLiteral("no such host");
    d->Backward = 0;
    d->CaseSensitive = false;
    TbSettings.SearchCol = colDescr;
    for (int r = 0; r < rounds; ++r) {
        gap.start();
        spin(600);
        QElapsedTimer t;
        t.start();
        f->ApplyFilter(true);
        run.apply.add(ms(t));
        QCoreApplication::processEvents();
        run.shown = shownEntries(f);
        spin(600);
        f->SearchStart = nullptr;
        f->Ping_VST->setCurrentItem(f->TopRow());
        t.start();
        f->FindNext(d);
        run.find.add(ms(t));
        if (!d->NotFound)
            std::fprintf(stderr, "the whole-tree search found a row\n");
        spin(600);
        f->ApplyFilter(false);
        spin(600);
        gap.stop();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SEGMENT IFACE ROUNDS\n", argv[0]);
        return 2;
    }
    const QString segment = QString::fromLatin1(argv[1]);
    const QString iface = QString::fromLatin1(argv[2]);
    const int rounds = std::max(1, std::atoi(argv[3]));
    const QString conf = QDir::homePath() + QStringLiteral("/Karvento/ZelToolbox/");
    QDir().mkpath(conf);
    const QString file = conf + QStringLiteral("ping_0.xml");
    const QString input = QDir::homePath() + QStringLiteral("/input.xml");
    const QString criterion = QStringLiteral("host 12");

    const auto writeList = [&](int entries) {
        const QByteArray data = makeList(entries);
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return false;
        f.close();
        QFile::remove(file);
        return QFile::copy(input, file);
    };
    if (!writeList(5000))
        return 1;

    TTickGap gap;
    gap.clock.start();
    TZelmora_MainForm *form = ToolboxStart({});
    if (!form)
        return 1;
    QObject::connect(form->Status_Timer, &QTimer::timeout, [&gap] { gap.tick(); });
    QElapsedTimer wait;
    wait.start();
    while (!(ScanWindow() && ScanWindow()->Docked()) && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TScanIp_Form *scan = ScanWindow();
    if (!scan) {
        std::fprintf(stderr, "no scan window\n");
        return 1;
    }

    TStat tbScan, tbWall, arpScan, nmap, sweepT;
    int sameTb = 0, sameArp = 0, sameNmap = 0, sameTruth = 0, neighCount = 0;
    TStat longestThread;
    for (int r = 0; r < rounds; ++r) {
        // The sweep is timed on the same clock: the toolbox's scan only reads the table it fills,
        // while arp-scan and nmap ask the wire themselves.
        QElapsedTimer sw;
        sw.start();
        const int silent = sweep(segment, 2, 254);
        sweepT.add(ms(sw));
        if (silent != 0)
            std::fprintf(stderr, "round %d: %d addresses did not answer the sweep\n", r, silent);
        const TPairs neigh = neighbours(iface, segment);
        neighCount = int(neigh.size());
        // The far end's own pairs: address .<n> has 02:39:00:00:00:<n in hex>.
        TPairs truth;
        for (int i = 2; i <= 254; ++i)
            truth.insert(segment + QLatin1Char('.') + QString::number(i),
                         QStringLiteral("02:39:00:00:00:%1").arg(i, 2, 16, QLatin1Char('0')));
        sameTruth += neigh == truth ? 1 : 0;

        // The toolbox: the scan window's own "Scan-Time".
        scan->ScanIpAddr_Frame->SetIpAddr(segment + QStringLiteral(".0"));
        gap.start();
        QElapsedTimer t;
        t.start();
        scan->Start_TB->click();
        while (scan->Scanning() && t.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tbWall.add(ms(t));
        gap.stop();
        tbScan.add(scan->Time_Label->Caption().toDouble());
        TPairs tb;
        for (const TPingListEntry *e : scan->Scan_Model->Rows())
            if (!e->mac.isEmpty())
                tb.insert(IpToStr(e->ipAddr), e->mac.toLower());
        // The longest ARP thread of the round (look-up and "arp" runs): the work under the tick.
        qint32 longest = -1;
        for (const TPingListEntry *e : scan->Scan_Model->Rows())
            longest = std::max(longest, e->iRespTime);
        longestThread.add(longest);
        sameTb += tb == neigh ? 1 : 0;
        if (tb != neigh)
            std::fprintf(stderr, "round %d toolbox pairs differ:\n  toolbox %s\n  neigh   %s\n", r,
                         qPrintable(pairsText(tb)), qPrintable(pairsText(neigh)));

        QByteArray out;
        arpScan.add(runTimed(QStringLiteral("arp-scan"),
                             {QStringLiteral("-I"), iface, segment + QStringLiteral(".0/24")}, &out));
        const TPairs as = arpScanPairs(out);
        sameArp += as == neigh ? 1 : 0;
        if (as != neigh)
            std::fprintf(stderr, "round %d arp-scan pairs differ (%lld)\n", r, static_cast<long long>(as.size()));

        nmap.add(runTimed(QStringLiteral("nmap"), {QStringLiteral("-sn"), segment + QStringLiteral(".0/24")}, &out));
        const TPairs nm = nmapPairs(out);
        sameNmap += nm == neigh ? 1 : 0;
        if (nm != neigh)
            std::fprintf(stderr, "round %d nmap pairs differ (%lld)\n", r, static_cast<long long>(nm.size()));
    }

    // The filter on the 5000-entry tree against xmllint counting the same criterion.
    const QString xpath = QStringLiteral("count(//PingEntry[contains(translate(sDescr,'abcdefghijklmnopqrstuvwxyz',"
                                         "'ABCDEFGHIJKLMNOPQRSTUVWXYZ'),'%1')])")
                              .arg(criterion.toUpper());
    TFilterRun f5;
    filterRounds(form, gap, criterion, rounds, f5);
    TStat lint;
    QByteArray lintOut;
    for (int r = 0; r < rounds; ++r)
        lint.add(runTimed(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), xpath, input}, &lintOut));
    const int lintCount = lintOut.trimmed().toInt();
    const qint64 gapScanFilter = gap.maxGap;
    form->CloseApplication(false);
    ToolboxEnd();

    // The same on 20000 entries.
    TFilterRun f20;
    if (!writeList(20000))
        return 1;
    form = ToolboxStart({});
    if (!form)
        return 1;
    QObject::connect(form->Status_Timer, &QTimer::timeout, [&gap] { gap.tick(); });
    gap.maxGap = 0;
    filterRounds(form, gap, criterion, rounds, f20);
    TStat lint20;
    QByteArray lint20Out;
    for (int r = 0; r < rounds; ++r)
        lint20.add(runTimed(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), xpath, input}, &lint20Out));
    const qint64 gap20 = gap.maxGap;
    form->CloseApplication(false);
    ToolboxEnd();

    const auto line = [](const QString &label, const QString &value) {
        std::printf("%-40s %s\n", qPrintable(label), qPrintable(value));
    };
    const auto ratio = [](double a, double b) { return QString::number(b > 0 ? a / b : 0, 'f', 3); };
    std::printf("rounds: %d; segment %s.0/24 on %s, %d neighbours after each sweep\n", rounds, qPrintable(segment),
                qPrintable(iface), neighCount);
    line(QStringLiteral("toolbox Scan-Time"), tbScan.text());
    line(QStringLiteral("toolbox scan, Start to its end"), tbWall.text());
    line(QStringLiteral("longest ARP thread (TimeMs)"), longestThread.text());
    line(QStringLiteral("arp-scan -I %1 %2.0/24").arg(iface, segment), arpScan.text());
    line(QStringLiteral("nmap -sn %1.0/24").arg(segment), nmap.text());
    line(QStringLiteral("ping sweep filling the table"), sweepT.text());
    line(QStringLiteral("ratio Scan-Time / nmap"), ratio(tbScan.median(), nmap.median()) + " (goal <= 1.0)");
    line(QStringLiteral("ratio (sweep + Scan-Time) / nmap"), ratio(sweepT.median() + tbScan.median(), nmap.median()));
    line(QStringLiteral("ratio Scan-Time / arp-scan"), ratio(tbScan.median(), arpScan.median()));
    line(QStringLiteral("ratio (sweep + Scan-Time) / arp-scan"),
         ratio(sweepT.median() + tbScan.median(), arpScan.median()));
    line(QStringLiteral("ip neigh = the far end's own pairs"),
         QStringLiteral("%1/%2 rounds").arg(sameTruth).arg(rounds));
    line(QStringLiteral("pairs = ip neigh"), QStringLiteral("toolbox %1/%4, arp-scan %2/%4, nmap %3/%4 rounds")
                                                 .arg(sameTb)
                                                 .arg(sameArp)
                                                 .arg(sameNmap)
                                                 .arg(rounds));
    line(QStringLiteral("ApplyFilter \"%1\", 5000 entries").arg(criterion),
         f5.apply.text() + QStringLiteral(", %1 shown").arg(f5.shown));
    line(QStringLiteral("xmllint --xpath count, 5000 entries"),
         lint.text() + QStringLiteral(", %1 counted").arg(lintCount));
    line(QStringLiteral("ratio ApplyFilter / xmllint"), ratio(f5.apply.median(), lint.median()) +
                                                            " (goal <= 0.2); counts " +
                                                            (f5.shown == lintCount ? "equal" : "DIFFER"));
    line(QStringLiteral("FindNext, whole tree, 5000 entries"), f5.find.text());
    line(QStringLiteral("ApplyFilter, 20000 entries"), f20.apply.text() + QStringLiteral(", %1 shown").arg(f20.shown));
    line(QStringLiteral("xmllint --xpath count, 20000 entries"),
         lint20.text() + QStringLiteral(", %1 counted").arg(lint20Out.trimmed().toInt()));
    line(QStringLiteral("FindNext, whole tree, 20000 entries"), f20.find.text());
    line(QStringLiteral("largest status tick gap (500 ms tick)"),
         QStringLiteral("%1 ms over scans and 5000-entry filters, %2 ms over 20000-entry filters")
             .arg(gapScanFilter)
             .arg(gap20));
    return 0;
}
