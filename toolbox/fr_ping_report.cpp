// The ping frame's report ("write Report to Log") and its two result views ("show successful
// pings", "show failed pings"), which hide the entry rows that do not fit; after every run the
// main window applies the pressed view again (codes 11 and 12).
#include "toolbox/fr_ping.h"

#include "toolbox/main.h"

#include <QToolButton>
#include <QTreeWidgetItemIterator>

namespace zeltoolbox {

void TPing_Frame::Report_TBClick()
{
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    if (!f)
        return;
    // The heading is logged before the kind of row is looked at, so a MAC row produces the heading
    // alone.
    TZelmora_MainForm::LogMsg(QStringLiteral("====== REPORT : ") + DateTimeText(NowDateTime()) +
                                  QStringLiteral(" ======"),
                              lvInfo);
    switch (f->Data.NodeKind) {
    case nkTop:
        for (int i = 0; i < f->childCount(); ++i)
            ReportGroup(Row(f->child(i)));
        break;
    case nkGroup: ReportGroup(f); break;
    case nkEntry:
        // An entry reports its whole group, not just itself.
        if (f->parent())
            ReportGroup(Row(f->parent()));
        break;
    default: break;
    }
}

void TPing_Frame::ReportGroup(TPingTreeItem *GroupRow)
{
    const PGroupListEntry g = GroupRow ? GroupRow->Data.group : nullptr;
    if (!g)
        return;
    TZelmora_MainForm::LogMsg(QStringLiteral("group : ") + g->sName, lvInfo);
    // Walks the group's own list and not the tree rows, so entries hidden by a filter or result
    // view are reported as well.
    for (qsizetype i = 0; i < g->PingEntries->Count(); ++i) {
        const PPingListEntry e = g->PingEntries->Entry(i);
        const QString addr = e->IpAddrType == ipt4 ? IpToStr(e->ipAddr) : e->IpAddrType == ipt6 ? e->sIp6 : e->sUri;
        QString line = QStringLiteral("IP: ") + addr + QStringLiteral(" - ");
        // The description goes before the resolved name; with neither, the name part is left out.
        if (!e->sDescr.isEmpty())
            line += QStringLiteral("name: ") + e->sDescr + QStringLiteral(" - ");
        else if (!e->resname.isEmpty())
            line += QStringLiteral("name: ") + e->resname + QStringLiteral(" - ");
        const TDateTime ok = e->Statistics.statLastPingOk;
        line += QStringLiteral("lastOK: ") + (ok == 0 ? QStringLiteral("n/a") : DateTimeText(ok));
        const qint32 s = e->PingResult.successCount, p = e->PingResult.pingCount;
        line += QStringLiteral(" - result: ") + QString::number(s) + QLatin1Char('/') + QString::number(p);
        // The order of the tests matters: 0/0 must give "n/a" before the zero successes are taken
        // for an error. Then 0/4 is "error", 4/4 "ok" and 3/4 "warn".
        const QString state = p < 1    ? QStringLiteral("n/a")
                              : s == 0 ? QStringLiteral("error")
                              : s == p ? QStringLiteral("ok")
                                       : QStringLiteral("warn");
        line += QStringLiteral(" - ") + state;
        TZelmora_MainForm::LogMsg(line, lvInfo);
    }
}

void TPing_Frame::SetFailVisibility(TPingTreeItem *GroupRow, bool Down)
{
    for (int i = 0; i < GroupRow->childCount(); ++i) {
        TPingTreeItem *r = Row(GroupRow->child(i));
        if (r->Data.NodeKind != nkEntry)
            continue;
        const TPingNodeData &d = r->Data;
        // With the button down, level 1 in one of the four checks is enough to keep the row. With
        // it up, every entry is shown, including those the filter had hidden.
        const bool show = !Down || d.IcmpLevel == 1 || d.IpLevel == 1 || d.Dp1Level == 1 || d.Dp2Level == 1;
        r->setHidden(!show);
    }
    Ping_VST->viewport()->update();
}

void TPing_Frame::SetSuccessVisibility(TPingTreeItem *GroupRow, bool Down)
{
    for (int i = 0; i < GroupRow->childCount(); ++i) {
        TPingTreeItem *r = Row(GroupRow->child(i));
        if (r->Data.NodeKind != nkEntry)
            continue;
        const TPingNodeData &d = r->Data;
        bool show = true;
        if (Down) {
            // Needs level 2 or more from ICMP or IP, and then no data processor at level 1.
            // IcmpLevel 3 with IpLevel 0 stays, but goes once Dp1Level is 1. IcmpLevel 3 with
            // IpLevel 1 stays here and in the failed view too.
            show = !(d.IcmpLevel < 2 && d.IpLevel < 2);
            if (d.Dp1Level == 1 || d.Dp2Level == 1)
                show = false;
        }
        r->setHidden(!show);
    }
    Ping_VST->viewport()->update();
}

void TPing_Frame::ApplyFailFilter()
{
    // Taken before the rows change; RefreshGroupRows returns to it if it is still shown.
    QTreeWidgetItem *old = Ping_VST->currentItem();
    if (TPingTreeItem *top = TopRow())
        for (int i = 0; i < top->childCount(); ++i)
            SetFailVisibility(Row(top->child(i)), Fail_TB->isChecked());
    RefreshGroupRows(old);
}

void TPing_Frame::ApplySuccessFilter()
{
    QTreeWidgetItem *old = Ping_VST->currentItem();
    if (TPingTreeItem *top = TopRow())
        for (int i = 0; i < top->childCount(); ++i)
            SetSuccessVisibility(Row(top->child(i)), Success_TB->isChecked());
    Ping_VST->viewport()->update();
    // Runs once after all groups are done, because it closes and reopens the expanded ones and
    // settles the focus by the final hidden flags.
    RefreshGroupRows(old);
}

} // namespace zeltoolbox
