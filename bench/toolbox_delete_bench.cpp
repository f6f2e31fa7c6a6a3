// By hand (bench/toolbox_delete_bench.sh): Delete of 2500 selected entries of a 5000-entry
// ping tree (20 groups of 250, every second entry row selected, the question answered "Yes"),
// timed from the command until the ping list file is written, against the same deletion by
// xmlstarlet (ed -d, when installed) and by python3's ElementTree (parse, remove, write; it
// times itself, so its start is not counted), in one run with the monotonic clock. Rounds
// give median and spread; the file left by each side is checked for 2500 entries and the
// same addresses.
#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "toolbox/fr_ping.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/tbsettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zeltoolbox;

namespace {

struct TStat {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    // Sorts a copy, so v keeps the order of the rounds. With an even number of samples the two
    // middle ones are averaged: 4, 1, 3, 10 gives 3.5. No samples give 0.
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : (s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2);
    }
    QString text() const
    {
        // Without samples minmax_element returns end iterators, which must not be dereferenced
        // below.
        if (v.empty())
            return QStringLiteral("-");
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return QStringLiteral("%1 ms [%2..%3]").arg(median(), 0, 'f', 1).arg(*lo, 0, 'f', 1).arg(*hi, 0, 'f', 1);
    }
};

void freeList(QList<PGroupListEntry> &Groups)
{
    // The loop ends because each call takes the first group out of the list it is given, so the
    // list is empty afterwards and can be filled again by the next round.
    while (!Groups.isEmpty())
        ReleaseGroupEntry(Groups.first(), &Groups, 0);
}

// The addresses of a list file in file order (ElementTree), or the error text.
QString addresses(const QString &File)
{
    // Joined with commas in document order, so two results are equal when the same entries remain
    // in the same order. A Python run that fails before its print leaves an empty string.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys,xml.etree.ElementTree as E\n"
                            "r=E.parse(sys.argv[1]).getroot()\n"
                            "print(','.join(e.findtext('ipAddr') for e in r.iter('PingEntry')))"),
             File});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput().trimmed());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that is not a number counts as 0 and is raised to 1, so at least one round runs and the
    // check at the end has addresses to compare.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                        QStringLiteral("/zeldelbench_") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    const QString source = dir + QStringLiteral("/source.xml");
    ResetSettings(dir + QStringLiteral("/ping_0.xml"));
    ConfigDir = dir + QLatin1Char('/');
    // Every dialog gets the answer 1 from this hook, so the timed delete does not wait for a user.
    TMsgDlg::SetAnswerHook([](TMsgDlg &) { return 1; });
    TToolboxLists lists;
    // 20 groups of 250 entries.
    for (int g = 0; g < 20; ++g) {
        auto *grp = new TGroupListEntry;
        InitGroupEntry(grp, lists.GroupList.size());
        lists.GroupList.append(grp);
        for (int i = 0; i < 250; ++i) {
            auto *e = new TPingListEntry;
            InitPingListEntry(grp, e);
            e->ipAddr = StrToIp(QStringLiteral("10.%1.%2.%3").arg(g).arg(i / 200).arg(i % 200 + 1));
            e->bActive = true;
            e->sDescr = QStringLiteral("entry %1/%2").arg(g).arg(i);
            grp->PingEntries->Add(EntryKey(*e), e);
        }
    }
    if (!WritePingListFile(source, lists.GroupList, [](PGroupListEntry) { return true; })) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    freeList(lists.GroupList);
    // XPath counts positions from 1 within each group, so this picks the rows with even index
    // counted from 0. That is 125 of 250 per group, 2500 in all.
    const QString keep = QStringLiteral("//PingEntry[position() mod 2 = 1]");
    TStat own, star, et;
    QString ownAddr, starAddr, etAddr;
    const QString xmlstarlet = QStandardPaths::findExecutable(QStringLiteral("xmlstarlet"));
    for (int r = 0; r < rounds; ++r) {
        // The toolbox: the list read and shown, every second entry row selected.
        QFile::remove(TbSettings.IniPingFn);
        // The toolbox changes this copy; source stays untouched as the input of both peers and of
        // the next round.
        QFile::copy(source, TbSettings.IniPingFn);
        auto *frame = new TPing_Frame(lists, nullptr);
        ReadPingListFile(TbSettings.IniPingFn, lists.GroupList);
        frame->BuildTree();
        frame->Ping_VST->clearSelection();
        QTreeWidgetItem *top = frame->Ping_VST->topLevelItem(0);
        // n runs on across the groups. It matches the per-group count of the two peers because a
        // group has 250 entries, an even number: group 1 starts at n = 250 and again selects its
        // first row. An odd group size would break the match.
        int n = 0;
        for (int g = 0; g < top->childCount(); ++g)
            for (int i = 0; i < top->child(g)->childCount(); ++i)
                if (n++ % 2 == 0)
                    top->child(g)->child(i)->setSelected(true);
        // Reading the list, building the tree and selecting rows lie outside the measured time,
        // while the times of both peers include parsing the file.
        QElapsedTimer t;
        t.start();
        frame->DelIp_TBClick();
        own.add(t.nsecsElapsed() / 1e6);
        // Read after the sample is taken, so the Python start does not count. No event loop runs
        // in between, so the file must be complete when the click handler returns.
        if (r == 0)
            ownAddr = addresses(TbSettings.IniPingFn);
        // The frame goes first, while the groups its tree was built from still exist.
        delete frame;
        freeList(lists.GroupList);
        // xmlstarlet: the same entries deleted, the file written.
        if (!xmlstarlet.isEmpty()) {
            const QString out = dir + QStringLiteral("/star.xml");
            QElapsedTimer s;
            // Started before the process, so this sample includes program start, parsing and
            // writing.
            s.start();
            QProcess p;
            p.setStandardOutputFile(out);
            p.start(xmlstarlet, {QStringLiteral("ed"), QStringLiteral("-d"), keep, source});
            p.waitForFinished(120000);
            star.add(s.nsecsElapsed() / 1e6);
            if (r == 0)
                starAddr = addresses(out);
        }
        // ElementTree: parse, remove, write (timed by python itself).
        {
            const QString out = dir + QStringLiteral("/et.xml");
            QProcess p;
            // The script walks list(pe), a copy, because removing from the element being iterated
            // would skip entries and shift the index.
            p.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import sys,time,xml.etree.ElementTree as E\n"
                                    "t=time.monotonic()\n"
                                    "tr=E.parse(sys.argv[1])\n"
                                    "for pe in tr.getroot().iter('PingEntries'):\n"
                                    "  for i,e in enumerate(list(pe)):\n"
                                    "    if i%2==0: pe.remove(e)\n"
                                    "tr.write(sys.argv[2],encoding='UTF-8',xml_declaration=True)\n"
                                    "print((time.monotonic()-t)*1000)"),
                     source, out});
            p.waitForFinished(120000);
            et.add(p.readAllStandardOutput().trimmed().toDouble());
            if (r == 0)
                etAddr = addresses(out);
        }
    }
    // 2500 addresses are joined by 2499 commas, hence the 1 added; empty text has to be caught
    // first, or it would count as one entry.
    const int left = ownAddr.isEmpty() ? 0 : int(ownAddr.count(QLatin1Char(',')) + 1);
    std::printf("Delete of 2500 selected entries (5000-entry tree, %d rounds)\n", rounds);
    std::printf("  toolbox (command to file written): %s\n", qPrintable(own.text()));
    std::printf("  xmlstarlet ed -d:                  %s\n",
                xmlstarlet.isEmpty() ? "not installed (Debian xmlstarlet)" : qPrintable(star.text()));
    std::printf("  python3 ElementTree:               %s\n", qPrintable(et.text()));
    if (!star.v.empty())
        std::printf("  ratio toolbox / xmlstarlet:        %.2f\n", own.median() / std::max(0.001, star.median()));
    // The floor of 0.001 ms keeps the division defined when the median is 0, as happens if the
    // script's output is not a number.
    std::printf("  ratio toolbox / ElementTree:       %.2f\n", own.median() / std::max(0.001, et.median()));
    std::printf("  entries left: %d; same addresses as ElementTree: %s%s\n", left, ownAddr == etAddr ? "yes" : "NO",
                xmlstarlet.isEmpty() ? "" : (ownAddr == starAddr ? ", as xmlstarlet: yes" : ", as xmlstarlet: NO"));
    QDir(dir).removeRecursively();
    // The exit code depends on the first round's addresses, not on any timing or on xmlstarlet.
    // The count of 2500 also rejects the case where both address texts are empty and therefore
    // equal.
    return ownAddr == etAddr && left == 2500 ? 0 : 1;
}
