// The toolbox's ping list reader (ReadPingListData, the reader of ReadPingListFile) on damaged
// or hostile bytes. What was read is serialised and read again: the second read gives as many
// groups with as many entries each.
#include "fuzz/fuzzutil.h"
#include "toolbox/pinglistfile.h"
#include "toolbox/tbdatadefs.h"

#include <cstdlib>

using namespace zeltoolbox;

static QList<qsizetype> entryCounts(const QList<PGroupListEntry> &list)
{
    QList<qsizetype> n;
    for (const PGroupListEntry g : list)
        n << (g->PingEntries ? g->PingEntries->Count() : 0);
    return n;
}

static void freeAll(QList<PGroupListEntry> &list)
{
    for (PGroupListEntry g : list)
        ReleaseGroupEntry(g, nullptr, -1);
    list.clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    QList<PGroupListEntry> list, back;
    ReadPingListData(FuzzBytes(data, size), list);
    const QByteArray again = SerialisePingList(list, [](PGroupListEntry) { return true; });
    ReadPingListData(again, back);
    if (entryCounts(back) != entryCounts(list))
        std::abort();
    freeAll(list);
    freeAll(back);
    FuzzEndRun();
    return 0;
}
