// The automatic-response list pages' shared rows and dialog round trips (see the header).
#include "engine/ui/autoresprows.h"

#include "controls/OwnMsgDlg.h"
#include "core/ui/frm_shared.h"
#include "core/progprofile.h"
#include "core/datadefs.h"
#include "engine/ui/frm_respmsg.h"

// Counts by the active flag alone, so the rules of an acknowledge-only entry are counted too;
// blanking those is left to AutoRespRulesText.
qint32 AutoRespActiveRules(const TAutoListEntry &Entry)
{
    qint32 n = 0;
    for (PRuleListEntry r : Entry.RuleEntries)
        if (r->bAct)
            ++n;
    return n;
}

QString AutoRespRulesText(const TAutoListEntry &Entry)
{
    return Entry.bAckn ? QString() : QString::number(AutoRespActiveRules(Entry));
}

QString AutoRespAcknText(const TAutoListEntry &Entry)
{
    return Entry.bAckn ? QStringLiteral("X") : QString();
}

PAutoListEntry AddAutoRespEntry(const std::function<void()> &WriteList)
{
    auto *e = new TAutoListEntry;
    InitAutoListEntry(e, GetInstanceNo());
    TAutoResp_Form *f = GetAutoRespForm();
    f->SetEntry(e);
    if (f->exec() != QDialog::Accepted) {
        // The entry has not joined AutoRespList yet, so after Cancel nobody else holds it and it
        // must be freed here.
        FreeAutoListEntry(e);
        return nullptr;
    }
    // From here the list holds the entry. It is appended before WriteList runs, so that what is
    // written includes it. An engine thread reads this list without a lock, so none may be running
    // at this point.
    AutoRespList.append(e);
    if (WriteList)
        WriteList();
    return e;
}

bool EditAutoRespEntry(PAutoListEntry Entry, const std::function<void()> &WriteList)
{
    if (!Entry)
        return false;
    TAutoResp_Form *f = GetAutoRespForm();
    f->SetEntry(Entry);
    if (f->exec() != QDialog::Accepted)
        return false;
    if (WriteList)
        WriteList();
    return true;
}

bool DeleteAutoRespEntry(PAutoListEntry Entry, const std::function<void()> &WriteList,
                         const std::function<void()> &Before)
{
    if (!Entry)
        return false;
    // Only the answer 1 ("Yes") goes on; every other result leaves the list and the entry as they
    // are.
    if (ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName,
                      QStringLiteral("The selected Message will be deleted! Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
        return false;
    // Runs while the entry is still listed and alive, so the callback may still look at it; after
    // the next two steps the pointer is dead.
    if (Before)
        Before();
    // Taken out before it is freed, so the list never holds a dangling pointer, least of all when
    // WriteList runs.
    AutoRespList.removeOne(Entry);
    FreeAutoListEntry(Entry);
    if (WriteList)
        WriteList();
    return true;
}
