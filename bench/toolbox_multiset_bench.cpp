// By hand (bench/toolbox_multiset_bench.sh): the multi-set form of the toolbox on a generated
// ping list of N entries (20 groups, TTLs 65..128), every entry row selected and only "TTL" 64
// ticked, timed from the Edit step until the ping list is written; against
// `xmlstarlet ed -u '//PingEntry/iTtl' -v 64` on the same file. Both sides are timed with the
// monotonic clock; rounds give median and spread. The toolbox's file is compared with the input
// by ElementTree: every iTtl 64, every other element unchanged.
#include "toolbox/fr_ping.h"
#include "toolbox/frm_ipsetmulti.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include "engine/ui/fr_valspin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zeltoolbox;

namespace {

// Taken from nanoseconds, so fractions of a millisecond survive; 2500000 ns gives 2.5.
double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

struct TStat {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const
    {
        // Sorts a copy, so the samples in v stay in round order.
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        // Five samples give s[2]; four give the mean of s[1] and s[2]; none gives 0.
        return s.empty() ? 0 : (s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2);
    }
    QString text() const
    {
        // With no samples minmax_element returns end iterators, which must not be dereferenced
        // below.
        if (v.empty())
            return QStringLiteral("-");
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return QStringLiteral("%1 ms [%2..%3]").arg(median(), 0, 'f', 1).arg(*lo, 0, 'f', 1).arg(*hi, 0, 'f', 1);
    }
};

// Builds the list in memory and returns it as serialised bytes. Each group gets entries / 20 rows,
// rounded down, so a count divisible by 20 gives exactly that many: 5000 makes 250 per group.
QByteArray makeList(int entries)
{
    ResetSettings(QString());
    QList<PGroupListEntry> list;
    for (int gi = 0; gi < 20; ++gi) {
        auto *g = new TGroupListEntry;
        InitGroupEntry(g, gi);
        g->sName = QStringLiteral("group %1").arg(gi);
        g->bExpanded = true;
        for (int k = 0; k < entries / 20; ++k) {
            auto *e = new TPingListEntry;
            InitPingListEntry(g, e);
            // Running number over all groups, from which the entry's values are derived: with 5000
            // entries, group 3 and k = 5 give 755.
            const int n = gi * (entries / 20) + k;
            e->bActive = n % 4 != 0;
            e->ipAddr = qint32(0x0A000000u + quint32(n));
            e->sDescr = QStringLiteral("host %1").arg(n);
            e->sInfo = QStringLiteral("room %1").arg(n % 50);
            e->iCount = 1 + n % 5;
            // The range is 65..128, so no entry starts at 64 and each one has to be changed by the
            // edit.
            e->iTtl = 65 + n % 64;
            e->IpPing.ipPort = 1000 + n % 60000;
            e->IpPing.sSendMsg = QStringLiteral("GET /status?n=%1").arg(n);
            // The key is computed from the entry, so this stays after the assignments above.
            g->PingEntries->Add(EntryKey(*e), e);
        }
        list.append(g);
    }
    // The bytes must be produced before the groups are released below.
    const QByteArray data = SerialisePingList(list, {});
    for (PGroupListEntry g : list)
        ReleaseGroupEntry(g, nullptr, -1);
    return data;
}

// Returns the wall time from process start to exit in milliseconds, or -1 on failure. Standard
// output goes straight to outFile, so writing the result is part of the time.
double runTimed(const QString &program, const QStringList &args, const QString &outFile)
{
    QProcess p;
    p.setStandardOutputFile(outFile);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // waitForFinished is false after 300 s and also when the program could not be started.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return ms(t);
}

// Walks both trees in document order and prints the number of differences. Text is compared only
// for elements without children, so indentation inside containers does not count.
const char *kCompare = R"(import sys, xml.etree.ElementTree as ET
a = list(ET.parse(sys.argv[1]).getroot().iter()); b = list(ET.parse(sys.argv[2]).getroot().iter())
bad = 0 if len(a) == len(b) else 1
for x, y in zip(a, b):
    if x.tag != y.tag: bad += 1
    elif x.tag == 'iTtl':
        if (y.text or '') != '64': bad += 1
    elif len(x) == 0 and (x.text or '') != (y.text or ''): bad += 1
print(bad)
)";

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Everything lives under the home directory, and ping_0.xml there is replaced each round, so
    // run this with a home whose list may be lost.
    const QString conf = QDir::homePath() + QStringLiteral("/Karvento/ZelToolbox/");
    QDir().mkpath(conf);
    const QString file = conf + QStringLiteral("ping_0.xml");
    const QString input = QDir::homePath() + QStringLiteral("/input.xml");
    const QString peerOut = QDir::homePath() + QStringLiteral("/xmlstarlet.xml");
    const QByteArray data = makeList(entries);
    {
        // The scope closes the file, so buffered data is on disk before it is copied or read by
        // another process.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return 1;
    }
    std::printf("ping list: %d entries in 20 groups, %.1f MB\n", entries, data.size() / 1e6);
    SetRootCheckOverride([]() -> qint32 { return 0; });
    TStat tb, peer;
    // Stays -1, reported as "NO", if no round runs the comparison.
    int mismatches = -1;
    for (int r = 0; r < rounds; ++r) {
        // QFile::copy does not overwrite, so the list left by the previous round has to go first;
        // each round then starts from the original TTLs.
        QFile::remove(file);
        QFile::copy(input, file);
        TZelmora_MainForm *form = ToolboxStart({});
        if (!form)
            return 1;
        QCoreApplication::processEvents();
        TPing_Frame *pf = form->Ping_Frame;
        pf->Ping_VST->clearSelection();
        for (QTreeWidgetItemIterator it(pf->Ping_VST); *it; ++it)
            if (TPing_Frame::Row(*it)->Data.NodeKind == nkEntry)
                (*it)->setSelected(true);
        // The form answered as the user would: "TTL" focused, 64, the frame's OK, the form's OK.
        QTimer::singleShot(0, [pf] {
            // Runs once Edit_TBClick below processes events, since nothing before that call does.
            // The value's OK comes before the form's OK.
            TIpSetMulti_Form *f = pf->IpSetMulti_Form;
            f->FocusParam(105);
            f->ValSpin_Frame->Value_SpinEdit->setValue(64);
            f->ValSpin_Frame->OK_BitBtn->click();
            f->Ok_BitBtn->click();
        });
        for (QTreeWidgetItemIterator it(pf->Ping_VST); *it; ++it)
            if (TPing_Frame::Row(*it)->Data.NodeKind == nkEntry) {
                // NoUpdate keeps the multiple selection; a plain setCurrentItem would reduce it to
                // this row.
                pf->Ping_VST->setCurrentItem(*it, 0, QItemSelectionModel::NoUpdate);
                break;
            }
        // Read before the clock starts; an unchanged time afterwards means the list was not
        // written.
        const QDateTime before = QFileInfo(file).lastModified();
        QElapsedTimer t;
        t.start();
        pf->Edit_TBClick(); // the tree's Edit of several rows: form, values applied, list written
        tb.add(ms(t));
        if (QFileInfo(file).lastModified() == before)
            std::fprintf(stderr, "multi-set not confirmed\n");
        // Each round edits the same input, so only the first is compared, outside the timed span.
        if (r == 0) {
            QProcess p;
            p.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QString::fromUtf8(kCompare), input, file});
            p.waitForFinished(300000);
            mismatches = p.readAllStandardOutput().trimmed().toInt();
        }
        ToolboxEnd();
        // Reads the untouched input, not the list the toolbox has just changed.
        peer.add(runTimed(QStringLiteral("xmlstarlet"),
                          {QStringLiteral("ed"), QStringLiteral("-u"), QStringLiteral("//PingEntry/iTtl"),
                           QStringLiteral("-v"), QStringLiteral("64"), input},
                          peerOut));
    }
    std::printf("rounds: %d\n", rounds);
    std::printf("toolbox multi-set TTL 64 until written  %s\n", qPrintable(tb.text()));
    std::printf("xmlstarlet ed -u //PingEntry/iTtl -v 64 %s\n", qPrintable(peer.text()));
    std::printf("ratio toolbox / xmlstarlet %.2f (goal <= 1.0)\n", tb.median() / peer.median());
    std::printf("every iTtl 64, every other element unchanged: %s (%d differences)\n", mismatches == 0 ? "yes" : "NO",
                mismatches);
    return 0;
}
