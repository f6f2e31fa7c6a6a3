// What the automatic-response list pages of the programs share: the texts of an entry's row
// (its active rules counted, "X" for an acknowledge-only entry) and the round trips through
// the entry dialog TAutoResp_Form that add, edit and delete entries of AutoRespList.
//
// Add: a new entry (InitAutoListEntry with the program's instance number) goes into the
// dialog; after OK it is appended to AutoRespList and WriteList runs; after Cancel it is freed
// and nothing is written. Edit: the entry goes into the dialog; after OK WriteList runs. Delete:
// asks "The selected Message will be deleted! Are you sure?" (caption the program's name,
// "Yes"/"No"); "Yes" takes it out of AutoRespList, frees it and runs WriteList; "No" changes
// nothing. Each answers whether the list changed. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QString>
#include <functional>

// The active rules, empty for an acknowledge-only entry.
QString AutoRespRulesText(const TAutoListEntry &Entry);
qint32 AutoRespActiveRules(const TAutoListEntry &Entry);
// "X" for an acknowledge-only entry.
QString AutoRespAcknText(const TAutoListEntry &Entry);

// The added entry, or nullptr after Cancel.
PAutoListEntry AddAutoRespEntry(const std::function<void()> &WriteList);
bool EditAutoRespEntry(PAutoListEntry Entry, const std::function<void()> &WriteList);
// Before runs after "Yes" and before the entry is freed (the caller drops its row).
bool DeleteAutoRespEntry(PAutoListEntry Entry, const std::function<void()> &WriteList,
                         const std::function<void()> &Before = {});
