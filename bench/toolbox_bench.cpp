// By hand (bench/toolbox_bench.sh): the toolbox on a generated ping list of N entries (20
// groups, all 70 entry fields set), against xmllint and python3's ElementTree on the same file,
// in one run, every side timed with the monotonic clock:
//   read+show: the toolbox started for real (lock, settings, list file read, tree built), its
//              window shown and painted; also the list reader alone
//   write:     the close sequence (the list written whole, settings, geometry)
//   peers:     xmllint --noout FILE; xmllint --format -o OUT FILE; ElementTree.parse(FILE)
//              (python3 times its own parse, so its start is not counted)
// Rounds give median and spread (min..max). The written file is compared with the read one
// field by field (ElementTree); the largest gap of the 500 ms status tick while the big tree
// is shown, scrolled and rebuilt is printed.
#include "bench/toolbox_benchutil.h"
#include "toolbox/fr_ping.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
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
    void add(double x) { v.push_back(x); }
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

// Compares the written list with the read one. Told apart: fields that must be equal (every
// field but those below), the statistics that the start resets where InitStatistics is on
// (stat*, expected to differ), and the vendor and time of a MAC row, which every tree rebuild
// makes again. Prints "<must-be-equal differences> <statistics reset> <MAC fields made again>".
const char *kCompare = R"(import sys, xml.etree.ElementTree as ET
a = ET.parse(sys.argv[1]).getroot(); b = ET.parse(sys.argv[2]).getroot()
ga, gb = a.findall('GroupEntry'), b.findall('GroupEntry')
bad = reset = remade = 0
def init_on(x):
    return (x.findtext('bInitStatistics') or '1') not in ('0', 'False', 'false')
if len(ga) != len(gb): bad += 1
for x, y in zip(ga, gb):
    for cx, cy in zip(x, y):
        if cx.tag == 'PingEntries': continue
        if cx.tag != cy.tag or (cx.text or '') != (cy.text or ''):
            if cx.tag.startswith('stat') and init_on(x): reset += 1
            else: bad += 1
    ex, ey = x.find('PingEntries').findall('PingEntry'), y.find('PingEntries').findall('PingEntry')
    if len(ex) != len(ey): bad += 1
    for e, f in zip(ex, ey):
        if len(e) != len(f): bad += 1
        mac = e.findtext('mac') or ''
        for ce, cf in zip(e, f):
            if ce.tag == cf.tag and (ce.text or '') == (cf.text or ''): continue
            if mac and ce.tag in ('macresname', 'iMacTime'): remade += 1
            elif ce.tag.startswith('stat') and init_on(e): reset += 1
            else: bad += 1
print(bad, reset, remade)
)";

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString conf = QDir::homePath() + QStringLiteral("/Karvento/ZelToolbox/");
    QDir().mkpath(conf);
    const QString file = conf + QStringLiteral("ping_0.xml");
    // The automatic run stays off: the bench measures reading, showing and writing the list, and
    // no ping or probe may leave for the list's hosts.
    {
        QFile ini(conf + QStringLiteral("zeltoolbox_0.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[General]\nPingAuto=0\n") <= 0)
            return 1;
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString input = QDir::homePath() + QStringLiteral("/input.xml");
    const QString formatted = QDir::homePath() + QStringLiteral("/formatted.xml");
    const QByteArray data = makeList(entries);
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return 1;
    }
    std::printf("ping list: %d entries in 20 groups, %.1f MB\n", entries, data.size() / 1e6);

    TStat tbShow, tbRead, tbWrite, lintNoout, lintFormat, etParse;
    qint64 maxGap = 0;
    int mismatches = -1, statsReset = -1, macRemade = -1;
    for (int r = 0; r < rounds; ++r) {
        QFile::remove(file);
        QFile::copy(input, file);
        // The reader alone.
        {
            QList<PGroupListEntry> list;
            QElapsedTimer t;
            t.start();
            ReadPingListFile(file, list);
            tbRead.add(ms(t));
            for (PGroupListEntry g : list)
                ReleaseGroupEntry(g, nullptr, -1);
        }
        // The toolbox started, the list read and shown.
        QElapsedTimer t;
        t.start();
        TZelmora_MainForm *form = ToolboxStart({});
        if (!form)
            return 1;
        QCoreApplication::processEvents();
        form->repaint();
        QCoreApplication::processEvents();
        tbShow.add(ms(t));
        // The status tick while the big tree is scrolled and rebuilt.
        QTimer::singleShot(600, form, [form] {
            QScrollBar *sb = form->Ping_Frame->Ping_VST->verticalScrollBar();
            sb->setValue(sb->maximum() / 2);
        });
        QTimer::singleShot(1200, form, [form] { form->Ping_Frame->BuildTree(); });
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 2500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        maxGap = std::max(maxGap, form->StatusTickMaxGap());
        QElapsedTimer w;
        w.start();
        form->CloseApplication(false);
        tbWrite.add(ms(w));
        ToolboxEnd();
        if (r == 0) {
            QByteArray out;
            runTimed(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(kCompare), input, file}, &out);
            const QList<QByteArray> n = out.trimmed().split(' ');
            if (n.size() == 3) {
                mismatches = n[0].toInt();
                statsReset = n[1].toInt();
                macRemade = n[2].toInt();
            }
            if (qEnvironmentVariableIsSet("TOOLBOX_BENCH_KEEP"))
                QFile::copy(file, qEnvironmentVariable("TOOLBOX_BENCH_KEEP"));
        }
        lintNoout.add(runTimed(QStringLiteral("xmllint"), {QStringLiteral("--noout"), input}));
        lintFormat.add(
            runTimed(QStringLiteral("xmllint"), {QStringLiteral("--format"), QStringLiteral("-o"), formatted, input}));
        QByteArray out;
        if (runTimed(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral(
                          "import sys, time, xml.etree.ElementTree as ET\n"
                          "t = time.perf_counter(); ET.parse(sys.argv[1]); print((time.perf_counter() - t) * 1000)"),
                      input},
                     &out) >= 0)
            etParse.add(out.trimmed().toDouble());
    }
    std::printf("rounds: %d\n", rounds);
    std::printf("toolbox read+show        %s\n", qPrintable(tbShow.text()));
    std::printf("toolbox reader alone     %s\n", qPrintable(tbRead.text()));
    std::printf("toolbox write (close)    %s\n", qPrintable(tbWrite.text()));
    std::printf("xmllint --noout          %s\n", qPrintable(lintNoout.text()));
    std::printf("xmllint --format -o      %s\n", qPrintable(lintFormat.text()));
    std::printf("ElementTree parse        %s\n", qPrintable(etParse.text()));
    std::printf("ratio read+show / ElementTree     %.2f (goal <= 1.0)\n", tbShow.median() / etParse.median());
    std::printf("ratio read+show / xmllint --noout %.2f (goal <= 1.5)\n", tbShow.median() / lintNoout.median());
    std::printf("ratio write / xmllint --format    %.2f (goal <= 1.0)\n", tbWrite.median() / lintFormat.median());
    std::printf("written file equal to the read one in every field that must be: %s (%d differing fields)\n",
                mismatches == 0 ? "yes" : "NO", mismatches);
    std::printf("  expected to differ: %d statistics fields reset at the start (InitStatistics), %d MAC vendor "
                "and time fields made again\n",
                statsReset, macRemade);
    std::printf("largest gap of the 500 ms status tick: %lld ms\n", static_cast<long long>(maxGap));
    return 0;
}
