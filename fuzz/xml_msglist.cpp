// The message list reader (ReadMsgListXml, and the same format under the sequence list's
// names, ReadMsgEntriesXml) on a damaged or hostile file. What was read is written and read
// again: the second read gives as many messages as the first.
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "fuzz/fuzzutil.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    QByteArray rest;
    const quint8 sel = FuzzSelector(data, size, &rest);
    const QString path = FuzzWriteFile(QStringLiteral("msglist.xml"), rest);
    const QString again = FuzzDir() + QStringLiteral("/msglist_again.xml");
    if (sel & 1) {
        QList<PMsgListEntry> list, back;
        ReadMsgEntriesXml(path, QStringLiteral("sequencelist"), QStringLiteral("seq_entry"), &list);
        if (WriteMsgEntriesXml(again, QStringLiteral("sequencelist"), QStringLiteral("seq_entry"), &list)) {
            ReadMsgEntriesXml(again, QStringLiteral("sequencelist"), QStringLiteral("seq_entry"), &back);
            if (back.size() != list.size())
                std::abort();
        }
        ClearMsgEntries(&list);
        ClearMsgEntries(&back);
    } else {
        ClearMsgList();
        ReadMsgListXml(path);
        const qsizetype n = MsgList.size();
        if (WriteMsgListXml(again)) {
            ClearMsgList();
            ReadMsgListXml(again);
            if (MsgList.size() != n)
                std::abort();
        }
        ClearMsgList();
    }
    FuzzEndRun();
    return 0;
}
