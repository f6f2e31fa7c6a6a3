// The ping tree's editing commands: add, edit and delete groups and entries, move groups,
// activate and deactivate rows, expand and collapse, names or descriptions, open and save.
#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/ui/frm_setupshell.h"
#include "core/ui/frm_shared.h"
#include "toolbox/fr_ping.h"
#include "toolbox/pingrun.h"
#include "toolbox/frm_ipsetmulti.h"
#include "toolbox/frm_addip.h"
#include "toolbox/frm_setipgroup.h"
#include "toolbox/main.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"

#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

namespace zeltoolbox {

namespace {

// "Ping-XML|*.xml|All|*.*" in the chooser's notation.
const QString kPingFilter = QStringLiteral("Ping-XML (*.xml);;All (*.*)");

// True only for a dialog result of 1; every other result counts as a refusal, so the callers go on
// to delete or replace only on that one answer.
bool confirm(const QString &Text)
{
    return ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName, Text, QStringLiteral("Yes"),
                         QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) == 1;
}

void log(const QString &Text, TLogLevel Level = lvInfo)
{
    TZelmora_MainForm::LogMsg(Text, Level);
}

} // namespace

// ---- the multi-set values ---------------------------------------------------------------------

void ApplyMultiSet(TPingListEntry &E, const TMultiSetValues &V, bool WithNotify)
{
    // Each helper writes its field only when V has that id, so the settings the user left alone
    // keep the value each entry had. With only id 105 present and a value of 64, iTtl becomes 64
    // while iCount, sDescr and the rest stay different from entry to entry.
    auto b = [&](qint32 id, bool &f) {
        if (V.Has(id))
            f = V.Values.value(id).toBool();
    };
    auto i = [&](qint32 id, qint32 &f) {
        if (V.Has(id))
            f = V.Values.value(id).toInt();
    };
    auto s = [&](qint32 id, QString &f) {
        if (V.Has(id))
            f = V.Values.value(id).toString();
    };
    b(1, E.bActive);
    s(2, E.sDescr);
    s(3, E.sInfo);
    b(101, E.bActivePing);
    b(102, E.bMonitor);
    b(106, E.bResolve);
    b(107, E.bArp);
    i(103, E.iCount);
    i(105, E.iTtl);
    i(104, E.iTimeout);
    if (V.Has(108))
        E.DataProcessor = V.Processors.value(108);
    // The two notify flags go in only on the caller's request; Edit_TBClick passes true for the
    // selected rows.
    if (WithNotify) {
        b(109, E.bNotfyIcmp);
        b(110, E.bNotfyIp);
    }
    TIpPing &p = E.IpPing;
    b(201, p.bActiveIp);
    b(211, p.bForceIpPing);
    if (V.Has(203))
        p.ipProtocol = TIpProtocol(V.Values.value(203).toInt());
    // The port is forced into 0 to 65535 before it is stored: 70000 becomes 65535 and -5 becomes
    // 0. Text that is no number gives 0, because toInt returns 0 on failure.
    if (V.Has(204))
        p.ipPort = std::clamp(V.Values.value(204).toInt(), 0, 65535);
    i(206, p.iTimeoutIp);
    b(212, p.bHttpPost);
    // One id stands for the whole bind setting. Its three fields are copied together, so an entry
    // never ends up with the address of one setting and the port of another. Ids 208 and 209 work
    // the same way for the message and the rule.
    if (V.Has(207)) {
        p.bBindIp = V.Bind.bBind;
        p.iBindIpIp = V.Bind.IpAddr;
        p.iBindPortIp = V.Bind.Port;
    }
    if (V.Has(208)) {
        p.bSendIp = V.SendMsg.bSend;
        p.bSendBin = V.SendMsg.bBin;
        p.sSendMsg = V.SendMsg.sMsg;
    }
    if (V.Has(209)) {
        p.bDataEval = V.Rule.bDataEval;
        p.EvalRuleIdx = V.Rule.EvalRuleIdx;
        p.iDataTimeOut = V.Rule.iDataTimeOut;
    }
    if (V.Has(210))
        p.DataProcessor = V.Processors.value(210);
}

// ---- set-up -----------------------------------------------------------------------------------

void TPing_Frame::SetupEditCommands()
{
    // Run this once per frame. A second call would add a second set of connections, and each click
    // would then carry out its command twice.
    connect(AddIp_TB, &QToolButton::clicked, this, [this] { AddIp_TBClick(); });
    connect(Edit_TB, &QToolButton::clicked, this, [this] { Edit_TBClick(); });
    connect(DelIp_TB, &QToolButton::clicked, this, [this] { DelIp_TBClick(); });
    connect(Up_TB, &QToolButton::clicked, this, [this] { Up_TBClick(); });
    connect(Down_TB, &QToolButton::clicked, this, [this] { Down_TBClick(); });
    connect(CheckAll_TB, &QToolButton::clicked, this, [this] { CheckAll_TBClick(); });
    connect(DecheckAll_TB, &QToolButton::clicked, this, [this] { DecheckAll_TBClick(); });
    connect(Expand_TB, &QToolButton::clicked, this, [this] { Expand_TBClick(); });
    connect(Collapse_TB, &QToolButton::clicked, this, [this] { Collapse_TBClick(); });
    connect(Description_TB, &QToolButton::clicked, this, [this] { Description_TBClick(); });
    connect(Open_TB, &QToolButton::clicked, this, [this] { Open_TBClick(); });
    connect(Save_TB, &QToolButton::clicked, this, [this] { Save_TBClick(); });
    // Edit_TBClick works on the current row, not on a row it is given, so the double-clicked row
    // must be the current one. Other kinds of row don't open an editor this way.
    connect(Ping_VST, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && item == Ping_VST->currentItem() && Row(item)->Data.NodeKind == nkEntry)
            Edit_TBClick();
    });
}

// The dialog is made on the first call and kept for later ones, with the frame's window as its
// parent. It holds no group between uses: callers set FGroup before ShowModal and clear it
// afterwards.
TSetIpGroup_Form *TPing_Frame::GroupDialog()
{
    if (!SetIpGroup_Form) {
        SetIpGroup_Form = new TSetIpGroup_Form(Lists, window());
        SetIpGroup_Form->PingFrame = this;
        // The member page adds and edits through the entry dialog and the multi-set form.
        SetIpGroup_Form->AddMemberHook = [this](TNewMemberChoice &c) { return ChooseNewMember(AddIp_Form, c); };
        // The hooks capture the frame and not the forms, so AddIp_Form and IpSetMulti_Form are
        // read when a hook runs. Either may be set or replaced after this dialog was made.
        SetIpGroup_Form->EditMemberHook = [this](PPingListEntry e) { return EditMember(AddIp_Form, e); };
        SetIpGroup_Form->EditMultiHook = [this](TMultiSetValues &v) {
            return ChooseMultiSetValues(IpSetMulti_Form, v);
        };
    }
    return SetIpGroup_Form;
}

// ---- records leaving the run --------------------------------------------------------------------

void TPing_Frame::ForgetEntryRecords(PPingListEntry Entry)
{
    // Call this while the entry still exists: the queued results and the run hold plain pointers
    // to it, and they have to go before its memory is released.
    if (!Entry)
        return;
    {
        TThreadList<PNagiosResultEntry>::Guard q(Lists.NagiosQueue);
        // The walk runs backwards because removeAt moves only the later elements, which have been
        // looked at already. Going forwards, the element after a removed one would be skipped.
        for (qsizetype i = q->size() - 1; i >= 0; --i)
            if (q->at(i) && q->at(i)->pPingEntry == Entry) {
                delete q->at(i);
                q->removeAt(i);
            }
    }
    ForgetEntry(Entry);
}

// Takes a group and its entries out of the result queue, ActionGroupList and the run, and drops
// the focus row if it belongs to the group. It neither frees the group nor removes it from
// GroupList. The caller does that afterwards, since PingEntries is still read here.
void TPing_Frame::ForgetGroup(PGroupListEntry Group)
{
    if (!Group)
        return;
    {
        TThreadList<PNagiosResultEntry>::Guard q(Lists.NagiosQueue);
        for (qsizetype i = q->size() - 1; i >= 0; --i) {
            PNagiosResultEntry n = q->at(i);
            // A result can be tied to the group directly or only through its entry, so both links
            // are tested. Entry null is allowed and checked before its Group is read.
            if (n && (n->Group == Group || (n->pPingEntry && n->pPingEntry->Group == Group))) {
                delete n;
                q->removeAt(i);
            }
        }
    }
    // The entries go one by one through ForgetEntryRecords, so the run also lets go of each of
    // them, not just of the group.
    if (Group->PingEntries)
        for (qsizetype i = 0; i < Group->PingEntries->Count(); ++i)
            ForgetEntryRecords(Group->PingEntries->Entry(i));
    Lists.ActionGroupList.removeAll(Group);
    Run->ForgetGroup(Group);
    if (RefocusNode && RefocusNode->Data.group == Group)
        RefocusNode = nullptr;
}

// ---- add and edit -------------------------------------------------------------------------------

void TPing_Frame::AddIp_TBClick()
{
    // The dialog runs its own event loop, in which timers still fire. Stopping the automatic cycle
    // first keeps its ticks from starting pings while the lists are being edited.
    SetAutoPing(false);
    TZelmora_MainForm *w = Zelmora_MainForm;
    auto *g = new TGroupListEntry;
    if (w)
        w->InitGroupEntry(g);
    else
        InitGroupEntry(g, Lists.GroupList.size());
    // Until the dialog is accepted the new group is in no list, so a cancel only has to free it.
    // That is why the release calls below get -1 as the index and, without a main form, no list.
    TSetIpGroup_Form *dlg = GroupDialog();
    dlg->FGroup = g;
    if (dlg->ShowModal() == QDialog::Accepted) {
        Lists.GroupList.append(g);
        if (!TopRow())
            BuildTree();
        else
            AddGroupNode(g, nullptr);
        WritePingList(TbSettings.IniPingFn);
    } else if (w) {
        w->FreeGroupEntry(g, -1);
    } else {
        ReleaseGroupEntry(g, nullptr, -1);
    }
    // The dialog outlives this call, and after a cancel the group has been freed, so the dialog
    // must not keep the pointer.
    dlg->FGroup = nullptr;
    // The timer starts again whatever its state was before the edit. Each tick hands the state of
    // AutoPing_TB to the run, so the button still has its say.
    SetAutoPing(true);
    UpdateCheckStates();
    Ping_VST->viewport()->update();
}

// Edits the current row: a group through the group dialog, a single entry through EditEntryHook,
// and two or more selected rows through one set of values applied to each selected entry.
void TPing_Frame::Edit_TBClick()
{
    SetAutoPing(false);
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    if (f && f->Data.NodeKind == nkGroup && f->Data.group) {
        PGroupListEntry g = f->Data.group;
        // The dialog works on the group itself, so the old state has to be noted before it opens
        // to tell afterwards whether the flag changed.
        const bool wasActive = g->bActive;
        TPingTreeItem *top = TopRow();
        TSetIpGroup_Form *dlg = GroupDialog();
        dlg->FGroup = g;
        const bool ok = dlg->ShowModal() == QDialog::Accepted;
        dlg->FGroup = nullptr;
        // The row may have gone meanwhile (never here: the dialog is modal); look it up again.
        f = FindGroupNode(g);
        if (ok && f && top) {
            // The following row is looked up before the old one is deleted, because it marks the
            // place for the new one. For a group at index 2 of 5 it is the row at index 3; for the
            // last group child() returns null, and the new row is added with no row after it.
            TPingTreeItem *next = Row(top->child(top->indexOfChild(f) + 1));
            DeleteNodes(f, false);
            AddGroupNode(g, next);
            TPingTreeItem *n = FindGroupNode(g);
            top->setExpanded(true);
            SelectNode(n, true, true);
            // The group's state is passed down only when it changed. Otherwise editing just a name
            // would overwrite entries that had been switched on or off one by one.
            if (n && g->bActive != wasActive)
                SetGroupActive(n, g->bActive);
            // Written after the activation reached the entries: the file holds the edited state.
            WritePingList(TbSettings.IniPingFn);
        } else if (f && top) {
            // The member page and "double IP-Addresses" change the group at once, also under
            // Cancel: the rows follow it and the file holds it.
            TPingTreeItem *next = Row(top->child(top->indexOfChild(f) + 1));
            DeleteNodes(f, false);
            SelectNode(AddGroupNode(g, next), false, false);
            WritePingList(TbSettings.IniPingFn);
        }
    } else if (f && f->Data.NodeKind == nkEntry && f->Data.entry) {
        PPingListEntry e = f->Data.entry;
        if (GetSelectedCount() < 2) {
            if (EditEntryHook && EditEntryHook(f))
                WritePingList(TbSettings.IniPingFn);
            // The row is refreshed after a cancel too, so it matches the record in either case;
            // only the writing of the file depends on the hook's answer.
            setCheck(f, e->bActive ? Qt::Checked : Qt::Unchecked);
            // An edit discards the levels of the last result: 0 for a probe that is switched on,
            // -1 for one that isn't. An active entry with bActivePing set and bActiveIp clear gets
            // 0 and -1; an inactive entry gets -1 twice.
            f->Data.IcmpLevel = e->bActive && e->bActivePing ? 0 : -1;
            f->Data.IpLevel = e->bActive && e->IpPing.bActiveIp ? 0 : -1;
            SelectNode(f, false, false);
        } else {
            TMultiSetValues v;
            if (EditMultiHook && EditMultiHook(v)) {
                for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it) {
                    TPingTreeItem *r = Row(*it);
                    // The selection may also contain groups and other rows; they are passed over,
                    // and the values reach only entries that are themselves selected.
                    if (!r->isSelected() || r->Data.NodeKind != nkEntry || !r->Data.entry)
                        continue;
                    PPingListEntry x = r->Data.entry;
                    ApplyMultiSet(*x, v, true);
                    setCheck(r, x->bActive ? Qt::Checked : Qt::Unchecked);
                    r->Data.IcmpLevel = x->bActive && x->bActivePing ? 0 : -1;
                    r->Data.IpLevel = x->bActive && x->IpPing.bActiveIp ? 0 : -1;
                }
                WritePingList(TbSettings.IniPingFn);
            } else {
                SelectNode(f, false, false);
            }
        }
        Ping_VST->viewport()->update();
    }
    SetAutoPing(true);
    UpdateCheckStates();
    AggregateLevels();
    UpdateButtons();
}

// ---- delete -------------------------------------------------------------------------------------

void TPing_Frame::DelIp_TBClick()
{
    const int selected = GetSelectedCount();
    SetAutoPing(false);
    TZelmora_MainForm *w = Zelmora_MainForm;
    // The common ending for every way out of this method, refusals included. Without it the
    // automatic cycle would stay stopped. It also unchecks groups that have no rows left, or the
    // top row when no group is left.
    auto end = [this] {
        TPingTreeItem *top = TopRow();
        if (top && top->childCount() == 0) {
            setCheck(top, Qt::Unchecked);
            ResetNodeLevels(top->Data);
        } else if (top) {
            for (int i = 0; i < top->childCount(); ++i) {
                TPingTreeItem *g = Row(top->child(i));
                if (g->childCount() == 0) {
                    setCheck(g, Qt::Unchecked);
                    ResetNodeLevels(g->Data);
                }
            }
        }
        UpdateCheckStates();
        Ping_VST->viewport()->update();
        SetAutoPing(true);
    };
    if (selected < 1) {
        end();
        return;
    }
    if (!confirm(selected == 1 ? QStringLiteral("The current selected IP address will be deleted! Are you sure?")
                               : QStringLiteral("The current selected IP addresses will be deleted! Are you sure?"))) {
        end();
        return;
    }
    // The selected rows in tree order, taken before anything is deleted.
    QList<TPingTreeItem *> rows;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it)
        if ((*it)->isSelected())
            rows << Row(*it);
    // Rows deleted so far with everything below them (never looked into once deleted).
    QSet<QTreeWidgetItem *> gone;
    // Must run before DeleteNodes, since it walks the children of the row. If a group and its
    // three entries are all selected, deleting the group marks the entries as well, and the main
    // loop skips their pointers without reading them.
    auto markGone = [&gone](QTreeWidgetItem *r) {
        QList<QTreeWidgetItem *> todo{r};
        while (!todo.isEmpty()) {
            QTreeWidgetItem *x = todo.takeLast();
            gone.insert(x);
            for (int i = 0; i < x->childCount(); ++i)
                todo << x->child(i);
        }
    };
    TPingTreeItem *focus = nullptr;
    // Picks the row to select after a deletion, while the row still has its place: the one before
    // it, else the one after it, else its parent. Row 2 of three leads to row 1, row 0 leads to
    // row 1, and an only child leads to the parent.
    auto focusNear = [&](TPingTreeItem *r) {
        QTreeWidgetItem *p = r->parent();
        const int at = p ? p->indexOfChild(r) : -1;
        QTreeWidgetItem *n = at > 0 ? p->child(at - 1) : (p && at + 1 < p->childCount() ? p->child(at + 1) : nullptr);
        focus = n ? Row(n) : Row(p);
    };
    for (TPingTreeItem *r : rows) {
        if (gone.contains(r))
            continue;
        switch (r->Data.NodeKind) {
        case nkTop:
            // Deleting everything asks a second time. In tree order the top row comes before the
            // rows below it, so a refusal here leaves them all in place.
            if (!confirm(QStringLiteral("ALL IP addresses will be deleted! Are you sure?"))) {
                end();
                return;
            }
            // The groups are forgotten while they and their rows still exist, because ForgetGroup
            // reads both.
            for (PGroupListEntry g : Lists.GroupList)
                ForgetGroup(g);
            DeleteNodes(TopRow(), true);
            if (w) {
                w->ClearGroupList();
            } else {
                // The loop relies on ReleaseGroupEntry taking the group out of the list it is
                // handed; index 0 is then the next group each time round.
                while (!Lists.GroupList.isEmpty())
                    ReleaseGroupEntry(Lists.GroupList.first(), &Lists.GroupList, 0);
            }
            BuildTree();
            focus = nullptr;
            WritePingList(TbSettings.IniPingFn);
            end();
            return;
        case nkGroup: {
            PGroupListEntry g = r->Data.group;
            // An index of -1 means the group isn't in GroupList. Its row still goes, but the
            // record is not released.
            const qsizetype idx = Lists.GroupList.indexOf(g);
            focusNear(r);
            markGone(r);
            DeleteNodes(r, false);
            if (idx >= 0) {
                ForgetGroup(g);
                if (w)
                    w->FreeGroupEntry(g, idx);
                else
                    ReleaseGroupEntry(g, &Lists.GroupList, idx);
            }
            break;
        }
        case nkEntry: {
            // Both pointers are copied out of the row first, because its Data can't be read once
            // DeleteNodes has removed it.
            PPingListEntry e = r->Data.entry;
            PGroupListEntry g = r->Data.group;
            focusNear(r);
            markGone(r);
            DeleteNodes(r, false);
            if (!g || !g->PingEntries)
                break;
            // The entry is released only if it is found in its group's list, which also gives the
            // index the release calls need. The loop stops right there, as the list has just
            // changed.
            for (qsizetype i = 0; i < g->PingEntries->Count(); ++i)
                if (g->PingEntries->Entry(i) == e) {
                    ForgetEntryRecords(e);
                    if (w)
                        w->FreePingListEntry(e, g->PingEntries, i);
                    else
                        ReleasePingListEntry(e, g->PingEntries, i);
                    break;
                }
            break;
        }
        default: break;
        }
    }
    // No focus was chosen when the selection held only rows of kinds the switch passes over; the
    // top row is then selected instead.
    if (!focus || gone.contains(focus))
        focus = TopRow();
    SelectNode(focus, false, true);
    WritePingList(TbSettings.IniPingFn);
    end();
}

// ---- move, activate, expand, description --------------------------------------------------------

void TPing_Frame::Up_TBClick()
{
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    TPingTreeItem *top = TopRow();
    if (!f || !top || f->Data.NodeKind != nkGroup)
        return;
    // Zero means the group is already first and -1 that it isn't directly below the top row;
    // neither can move up.
    const int at = top->indexOfChild(f);
    if (at <= 0)
        return;
    // Both positions in GroupList are looked up by group pointer and before the row moves, so the
    // swap is right even if the list and the rows are in different order.
    const qsizetype gi = Lists.GroupList.indexOf(f->Data.group);
    const qsizetype pi = Lists.GroupList.indexOf(Row(top->child(at - 1))->Data.group);
    ++m_updating;
    // Qt forgets the expanded state of an item taken out of its tree, so it is noted here and set
    // again after the insert.
    const bool ex = f->isExpanded();
    top->takeChild(at);
    top->insertChild(at - 1, f);
    f->setExpanded(ex);
    --m_updating;
    if (gi >= 0 && pi >= 0)
        Lists.GroupList.swapItemsAt(gi, pi);
    SelectNode(f, false, true);
    NumberRows();
    WritePingList(TbSettings.IniPingFn);
}

void TPing_Frame::Down_TBClick()
{
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    TPingTreeItem *top = TopRow();
    if (!f || !top || f->Data.NodeKind != nkGroup)
        return;
    const int at = top->indexOfChild(f);
    if (at < 0 || at + 1 >= top->childCount())
        return;
    const qsizetype gi = Lists.GroupList.indexOf(f->Data.group);
    const qsizetype ni = Lists.GroupList.indexOf(Row(top->child(at + 1))->Data.group);
    ++m_updating;
    const bool ex = f->isExpanded();
    top->takeChild(at);
    // Taking the row out moves its successor to index at, so at + 1 puts the row behind it. With
    // A, B, C and A current, the take leaves B, C and the insert at 1 gives B, A, C.
    top->insertChild(at + 1, f);
    f->setExpanded(ex);
    --m_updating;
    if (gi >= 0 && ni >= 0)
        Lists.GroupList.swapItemsAt(gi, ni);
    SelectNode(f, false, true);
    NumberRows();
    WritePingList(TbSettings.IniPingFn);
}

void TPing_Frame::SetNodeActive(TPingTreeItem *Row, bool Active)
{
    if (!Row)
        return;
    switch (Row->Data.NodeKind) {
    case nkTop:
        // The parameter Row hides the frame's function of the same name, hence the qualified call.
        for (int i = 0; i < Row->childCount(); ++i)
            SetGroupActive(TPing_Frame::Row(Row->child(i)), Active);
        break;
    case nkGroup: SetGroupActive(Row, Active); break;
    case nkEntry: SetEntryActive(Row, Active); break;
    default: break;
    }
    AggregateLevels();
}

void TPing_Frame::CheckAll_TBClick()
{
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    QList<TPingTreeItem *> rows;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it)
        if ((*it)->isSelected())
            rows << Row(*it);
    // The rows were collected first, so no tree iterator is active while they change. A group and
    // one of its entries may both be selected; the entry just gets the same state twice.
    for (TPingTreeItem *r : rows)
        SetNodeActive(r, true);
    SelectNode(f, false, true);
    Ping_VST->viewport()->update();
}

void TPing_Frame::DecheckAll_TBClick()
{
    TPingTreeItem *f = Row(Ping_VST->currentItem());
    QList<TPingTreeItem *> rows;
    for (QTreeWidgetItemIterator it(Ping_VST); *it; ++it)
        if ((*it)->isSelected())
            rows << Row(*it);
    for (TPingTreeItem *r : rows)
        SetNodeActive(r, false);
    SelectNode(f, false, true);
    Ping_VST->viewport()->update();
}

void TPing_Frame::Expand_TBClick()
{
    Ping_VST->expandAll();
}

void TPing_Frame::Collapse_TBClick()
{
    Ping_VST->collapseAll();
}

void TPing_Frame::ShowDescription()
{
    TbSettings.IniShowDescr = Description_TB->isChecked();
    Ping_VST->viewport()->update();
}

// ---- open and save ------------------------------------------------------------------------------

void TPing_Frame::Open_TBClick()
{
    TZelmora_MainForm *w = Zelmora_MainForm;
    QString fn;
    // The question comes only after a file has been chosen, so leaving the chooser ends the
    // command without it.
    if (SelectFileFilterDlg(this, QStringLiteral("Load Ping-Tree from file"), ConfigDir, kPingFilter, false, QString(),
                            &fn) &&
        !fn.isEmpty() && confirm(QStringLiteral("The current Ping-List will be replaced! Are you sure?"))) {
        // Read into a list of its own: only a file read whole replaces the tree.
        QList<PGroupListEntry> fresh;
        QString err;
        log(QStringLiteral("read config : ") + fn);
        const TPingListRead r = ReadPingListFile(fn, fresh, &err);
        if (r != TPingListRead::Read) {
            // A failed read may have filled part of the list. Those groups belong to nobody else
            // and are freed here, while GroupList and the tree stay untouched.
            for (PGroupListEntry g : fresh)
                ReleaseGroupEntry(g, nullptr, -1);
            const QString text = QStringLiteral("read config failed : ") + fn + QStringLiteral(" (") +
                                 (err.isEmpty() ? QStringLiteral("file not found") : err) +
                                 QStringLiteral(") - the current Ping-List is kept");
            log(text, lvError);
            ShowAppMessageBox(text, QStringLiteral("Error"), mtError);
        } else {
            // The old groups are forgotten first, then their rows are deleted, then they are
            // freed. Any other order would leave the run, the queue or the rows pointing at
            // released groups.
            for (PGroupListEntry g : Lists.GroupList)
                ForgetGroup(g);
            DeleteNodes(TopRow(), true);
            if (w) {
                w->ClearGroupList();
            } else {
                while (!Lists.GroupList.isEmpty())
                    ReleaseGroupEntry(Lists.GroupList.first(), &Lists.GroupList, 0);
            }
            // The pointers pass to GroupList, which holds the groups from now on; fresh goes out
            // of scope without freeing them, being a list of plain pointers.
            Lists.GroupList = fresh;
            // From here on the edit commands write to the file just opened.
            TbSettings.IniPingFn = fn;
            BuildTree();
        }
    }
    if (w && w->ConfigFn_Label)
        w->ConfigFn_Label->setText(TbSettings.IniPingFn);
}

void TPing_Frame::Save_TBClick()
{
    QString fn;
    if (!SelectFileFilterDlg(this, QStringLiteral("save current Ping-Tree"), ConfigDir, kPingFilter, true,
                             QStringLiteral("xml"), &fn) ||
        fn.isEmpty())
        return;
    // Only a name without a suffix gets one: "tree" becomes "tree.xml", while "tree.v2" counts as
    // having the suffix "v2" and stays as it is.
    if (QFileInfo(fn).suffix().isEmpty())
        fn += QStringLiteral(".xml");
    // The current file stays: later edits keep going to it.
    WritePingList(fn);
}

} // namespace zeltoolbox
