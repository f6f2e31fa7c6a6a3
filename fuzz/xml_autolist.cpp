// The automatic-response list reader (ReadAutoListXml: the server's and client's automatic
// responses, the toolbox's rules file) and the processor list it resolves processors in
// (ReadPreprocListXml) on a damaged or hostile file. An automatic-response list that was read
// is written and read again: the second read gives as many entries, with as many rules each.
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "fuzz/fuzzutil.h"

#include <cstdlib>

static QList<qsizetype> ruleCounts()
{
    QList<qsizetype> n;
    for (const PAutoListEntry e : std::as_const(AutoRespList))
        n << e->RuleEntries.size();
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    QByteArray rest;
    const quint8 sel = FuzzSelector(data, size, &rest);
    const QString path = FuzzWriteFile(QStringLiteral("autolist.xml"), rest);
    if (sel & 1) {
        QList<PPreProcessor> list;
        ReadPreprocListXml(path, &list);
        ClearPreProcList(&list);
        return 0;
    }
    const QString again = FuzzDir() + QStringLiteral("/autolist_again.xml");
    ClearAutoList();
    ReadAutoListXml(path);
    const QList<qsizetype> first = ruleCounts();
    if (WriteAutoListXml(again)) {
        ClearAutoList();
        ReadAutoListXml(again);
        if (ruleCounts() != first)
            std::abort();
    }
    ClearAutoList();
    FuzzEndRun();
    return 0;
}
