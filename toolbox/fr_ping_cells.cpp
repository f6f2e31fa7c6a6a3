// The ping tree's cells: what each row shows in each column (text, images, font, colour and
// background), computed from the records when a cell is painted; only the DP levels are
// written back into the row's node data. GUI thread only.
#include "toolbox/fr_ping.h"
#include "toolbox/tbsettings.h"

#include <QBrush>
#include <QFont>
#include <QToolButton>

#include <cmath>

namespace zeltoolbox {

namespace {

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

} // namespace

// Nothing shown here is stored in the item: text, icon, font and both colours are worked out by
// the frame on each call, so a value set on the item for one of these roles never appears while
// Frame is set. Other roles, the check state among them, fall through to the base class.
QVariant TPingTreeItem::data(int column, int role) const
{
    if (!Frame)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole: return Frame->Ping_VSTGetText(this, column);
    case Qt::DecorationRole: {
        // The address column shows the state image (kind 1), the other columns their normal image
        // (kind 0).
        const qint32 idx = column == colIpAddress ? Frame->Ping_VSTGetImageIndex(this, 1, column)
                                                  : Frame->Ping_VSTGetImageIndex(this, 0, column);
        // An invalid QVariant means no icon; Image is never asked for a negative index.
        return idx < 0 ? QVariant() : QVariant(Frame->Image(idx));
    }
    case Qt::FontRole: return Frame->CellFont(this, column);
    case Qt::ForegroundRole: return QBrush(Frame->CellTextColor(this, column));
    case Qt::BackgroundRole: return QBrush(Frame->CellBackground(this));
    case Qt::TextAlignmentRole:
        // These four columns carry an icon and no text, as Ping_VSTGetText returns an empty string
        // for them on every row kind.
        if (column == colP || column == colIP || column == colDP1 || column == colDP2)
            return int(Qt::AlignCenter);
        return QTreeWidgetItem::data(column, role);
    default: return QTreeWidgetItem::data(column, role);
    }
}

// ---- display --------------------------------------------------------------------------------

QString TPing_Frame::TimeStamp(TDateTime t) const
{
    // Time alone when IniPingFormat is set, otherwise date and time.
    return TbSettings.IniPingFormat ? TimeText(t) : DateTimeText(t);
}

// The row kind is chosen first, then the column. A group, entry or MAC row whose record pointer is
// null gives empty text in every column, and so does a column its kind has no case for.
QString TPing_Frame::Ping_VSTGetText(const TPingTreeItem *Row, int Column) const
{
    const TPingNodeData &d = Row->Data;
    const PPingListEntry e = d.entry;
    const PGroupListEntry g = d.group;
    switch (d.NodeKind) {
    case nkTop:
        if (Column == colIpAddress)
            return QStringLiteral("Ping-Tree [Groups: ") + QString::number(Row->childCount()) + QLatin1Char(']');
        return QString();
    case nkGroup: {
        if (!g)
            return QString();
        switch (Column) {
        case colIpAddress:
            // Counts child rows, so entries hidden by a filter are still included.
            return g->sName + QStringLiteral(" [IPs: ") + QString::number(Row->childCount()) + QLatin1Char(']');
        case colLastPing: {
            if (!g->bAuto)
                return QString();
            // TDateTime counts in days, so the interval becomes a fraction of a day: 30 seconds
            // give 30/86400, 15 minutes give 15/1440. The sum with lastAutoPing is then a time
            // TimeStamp can format.
            const double step = g->bSeconds ? double(g->iInterval) / 86400.0 : double(g->iInterval) / 1440.0;
            return QStringLiteral("next : ") + TimeStamp(g->lastAutoPing + step);
        }
        case colResult: {
            // Gives "answering/active" over the entry rows below the group. It reads the levels
            // held in the rows' node data; the two DP levels there are written by
            // Ping_VSTGetImageIndex.
            int active = 0, answering = 0;
            for (int i = 0; i < Row->childCount(); ++i) {
                const TPingNodeData &c = TPing_Frame::Row(Row->child(i))->Data;
                if (c.NodeKind != nkEntry || !c.entry || !c.entry->bActive)
                    continue;
                ++active;
                const PPingListEntry x = c.entry;
                // One error level rules the entry out even when another check succeeded: IcmpLevel
                // 3 with Dp1Level 1 counts as active but not as answering.
                if (c.IcmpLevel == 1 || c.IpLevel == 1 || c.Dp1Level == 1 || c.Dp2Level == 1)
                    continue;
                const bool dp1 = x->DataProcessor.ActProcAct && x->DataProcessor.bSetStatus;
                const bool dp2 = x->IpPing.DataProcessor.ActProcAct && x->IpPing.DataProcessor.bSetStatus;
                // One good check is enough, but only a check that is switched on counts. A warning
                // (2) passes for ICMP and the data processors, while the IP check needs level 3.
                if ((x->bActivePing && (c.IcmpLevel == 2 || c.IcmpLevel == 3)) ||
                    (x->IpPing.bActiveIp && c.IpLevel == 3) || (dp1 && (c.Dp1Level == 2 || c.Dp1Level == 3)) ||
                    (dp2 && (c.Dp2Level == 2 || c.Dp2Level == 3)))
                    ++answering;
            }
            return QString::number(answering) + QLatin1Char('/') + QString::number(active);
        }
        case colPingError: {
            QString s = QString::number(g->Statistics.iPingTotal) + QLatin1Char('/') +
                        QString::number(g->Statistics.iErrorTotal);
            if (g->Statistics.statLastError > 0)
                s += QStringLiteral(" [") + TimeStamp(g->Statistics.statLastError) + QLatin1Char(']');
            return s;
        }
        case colInfoText: return g->sInfo;
        default: return QString();
        }
    }
    case nkEntry: {
        if (!e)
            return QString();
        const TPingResult &pr = e->PingResult;
        const TPingStatistics &st = e->Statistics;
        switch (Column) {
        case colIpAddress: return EntryKey(*e);
        case colDescription: return Description_TB->isChecked() ? e->sDescr : e->resname;
        case colLastPing: return e->lastPing == 0 ? QString() : TimeStamp(e->lastPing);
        case colResult:
            if (e->lastPing == 0)
                return QString();
            return QString::number(pr.successCount) + QLatin1Char('/') + QString::number(pr.pingCount) +
                   QStringLiteral(" [") + PingResultText(pr.icmpError) + QLatin1Char(']');
        case colResponse: {
            // A negative time means there is none to show; 0 is a real value and is printed.
            if (pr.pingTime < 0)
                return QString();
            QString s = QString::number(pr.pingTime);
            // The bracket holds the time divided by the entry's iCount, and the test keeps out a
            // division by zero. With pingTime 54 and iCount 4 the quotient 13.5 is rounded to 14,
            // giving "54 [14]".
            if (e->iCount > 0)
                s += QStringLiteral(" [") + QString::number(qint64(std::rint(double(pr.pingTime) / e->iCount))) +
                     QLatin1Char(']');
            if (pr.successCount > 0)
                s += QStringLiteral(" / ") + QString::number(pr.ttl);
            return s;
        }
        case colPingError: {
            // Failures are not stored but derived: 10 passes with 8 ok show "10/2" followed by the
            // time of the last error.
            const qint64 fails = st.iPingTotal - st.iPingOkTotal;
            QString s = QString::number(st.iPingTotal) + QLatin1Char('/') + QString::number(fails);
            if (fails > 0)
                s += QStringLiteral(" [") + TimeStamp(st.statLastError) + QLatin1Char(']');
            return s;
        }
        case colInfoText: return e->sInfo;
        case colLastOk: {
            QString s = st.statLastPingOk != 0 ? TimeStamp(st.statLastPingOk) : QString();
            // The slash belongs to the second time, so a cell that starts with "/" has an IP time
            // but no ICMP time.
            if (st.statLastIpPingOk != 0)
                s += QLatin1Char('/') + TimeStamp(st.statLastIpPingOk);
            return s;
        }
        case colCntDp1:
            // The time decides whether the cell is empty, not the counter.
            return st.statLastDpIcmp == 0
                       ? QString()
                       : QString::number(st.iDpIcmpTotal) + QLatin1Char('/') + TimeStamp(st.statLastDpIcmp);
        case colCntDp2:
            return st.statLastDpIp == 0
                       ? QString()
                       : QString::number(st.iDpIpTotal) + QLatin1Char('/') + TimeStamp(st.statLastDpIp);
        case colLastOkDp: {
            QString s = st.statLastDp1Ok != 0 ? TimeStamp(st.statLastDp1Ok) : QString();
            if (st.statLastDp2Ok != 0)
                s += QLatin1Char('/') + TimeStamp(st.statLastDp2Ok);
            return s;
        }
        default: return QString();
        }
    }
    case nkMac:
        if (!e)
            return QString();
        switch (Column) {
        case colIpAddress: return e->mac;
        case colDescription: return e->macresname;
        // The date is included here whatever IniPingFormat says.
        case colLastPing: return DateTimeText(e->iMacTime);
        default: return QString();
        }
    default: return QString();
    }
}

// Returns an index for Image, or -1 for no picture. Levels double as image indices, so renumbering
// the Level constants or reordering the images changes what the cells show.
qint32 TPing_Frame::Ping_VSTGetImageIndex(const TPingTreeItem *Row, int Kind, int Column) const
{
    // Data is mutable, which lets this const method store the DP levels in the row.
    TPingNodeData &d = Row->Data;
    const bool nagios = TbSettings.Nagios_Act;
    if (Kind == 1) {
        if (Column != colIpAddress)
            return -1;
        // 8 marks a group monitored while Nagios is on, 7 one that only runs automatically.
        if (d.NodeKind == nkGroup && d.group && d.group->bActive && d.group->bAuto)
            return d.group->bMonitor && nagios ? 8 : 7;
        if (d.NodeKind == nkEntry && d.entry && d.group) {
            const PPingListEntry e = d.entry;
            const PGroupListEntry g = d.group;
            // The entry gets its own mark only when its group is not monitored itself and at least
            // one of its two checks is on.
            if (e->bMonitor && e->bActive && nagios && g->bActive && g->bAuto && !g->bMonitor &&
                (e->IpPing.bActiveIp || e->bActivePing))
                return 8;
        }
        return -1;
    }
    const bool missing = d.NodeKind == nkMac || (d.NodeKind == nkGroup && !d.group) ||
                         (d.NodeKind == nkEntry && !d.entry);
    switch (Column) {
    case colP: return missing ? -1 : d.IcmpLevel;
    case colIP: return missing ? -1 : d.IpLevel;
    case colDP1:
    case colDP2: {
        if (d.NodeKind == nkMac) {
            (Column == colDP1 ? d.Dp1Level : d.Dp2Level) = -1;
            return -1;
        }
        // Top and group rows have no processor of their own, so the level already stored in the
        // row is shown unchanged.
        if (d.NodeKind == nkTop || d.NodeKind == nkGroup) {
            if (d.NodeKind == nkGroup && !d.group)
                return -1;
            return Column == colDP1 ? d.Dp1Level : d.Dp2Level;
        }
        const PPingListEntry e = d.entry;
        qint32 level = -1;
        if (Column == colDP1) {
            // The conditional yields a temporary copy that the reference keeps alive to the end of
            // the block. A null entry gives a default processor, and the test of e below comes
            // before any use of it.
            const TDataProcessor &p = e ? e->DataProcessor : TDataProcessor();
            if (!e || !e->bActive || p.ActPreProcIdx == -1 || !p.ActProcAct)
                level = -1;
            else if (!p.bSetStatus)
                level = LevelDpRuns;
            else {
                const qint32 r = e->PingResult.icmpProcStatus;
                // Only 1 to 3 are taken over; any other status, such as 7, becomes 0 (unknown).
                level = (r >= 1 && r <= 3) ? r : 0;
            }
            // Stored because the group's result text reads it from the row.
            d.Dp1Level = level;
        } else {
            const TDataProcessor &p = e ? e->IpPing.DataProcessor : TDataProcessor();
            // The IP check must be on as well. A processor that is chosen but switched off gives 0
            // here, where the DP1 column gives -1.
            if (!e || !e->bActive || !e->IpPing.bActiveIp || p.ActPreProcIdx == -1)
                level = -1;
            else if (!p.ActProcAct)
                level = 0;
            else if (!p.bSetStatus)
                level = LevelDpRuns;
            else {
                const qint32 r = e->PingResult.ipResult.procStatus;
                level = (r >= 1 && r <= 3) ? r : 0;
            }
            d.Dp2Level = level;
        }
        return level;
    }
    default: return -1;
    }
}

QColor TPing_Frame::CellBackground(const TPingTreeItem *Row) const
{
    // The stripes follow RowNumber, not the position on screen, so moved rows must be renumbered
    // to keep them alternating.
    return Row->Data.RowNumber % 2 == 0 ? rgb(0xFE, 0xFB, 0xF0) : rgb(0xFF, 0xFF, 0xE0);
}

QFont TPing_Frame::CellFont(const TPingTreeItem *Row, int Column) const
{
    // Both fonts are built once, at the first call, and shared by all rows.
    static const QFont regular = [] {
        QFont f(QStringLiteral("Verdana"));
        f.setPointSize(8);
        return f;
    }();
    static const QFont bold = [] {
        QFont f(QStringLiteral("Verdana"));
        f.setPointSize(8);
        f.setBold(true);
        return f;
    }();
    const qint32 k = Row->Data.NodeKind;
    if (Column == colIpAddress)
        return k == nkMac ? regular : bold;
    if (Column == colDescription)
        return k == nkEntry ? bold : regular;
    if (Column == colResult)
        return k == nkGroup ? bold : regular;
    return regular;
}

QColor TPing_Frame::CellTextColor(const TPingTreeItem *Row, int Column) const
{
    const TPingNodeData &d = Row->Data;
    const QColor grey = rgb(0x80, 0x80, 0x80);
    if (Column == colIpAddress) {
        switch (d.NodeKind) {
        case nkTop: return rgb(0x00, 0x80, 0x00);
        case nkGroup: return d.group && d.group->bActive ? rgb(0x80, 0x00, 0x00) : grey;
        case nkEntry: return d.entry && d.entry->bActive ? rgb(0x00, 0x00, 0x80) : QColor(Qt::black);
        default: return Qt::black;
        }
    }
    // The description takes its colour from the group's bActive, not the entry's: an active entry
    // in an inactive group has a blue address and a grey description.
    if (Column == colDescription && d.NodeKind == nkEntry)
        return d.group && d.group->bActive ? rgb(0x00, 0x00, 0x80) : grey;
    if (Column == colResult && d.NodeKind == nkGroup)
        return rgb(0x80, 0x00, 0x00);
    return Qt::black;
}

} // namespace zeltoolbox
