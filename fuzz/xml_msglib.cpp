// The message library reader (ReadMsgLibrary: the library file the editor, the server, the
// client and the rack share) on a damaged or hostile file. What was read is written and read
// again: the second read gives as many entries.
#include "core/gen_datadefs.h"
#include "engine/msglibfile.h"
#include "fuzz/fuzzutil.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    const QString path = FuzzWriteFile(QStringLiteral("msglib.xml"), FuzzBytes(data, size));
    const QString again = FuzzDir() + QStringLiteral("/msglib_again.xml");
    QList<PMsgListEntry> list, back;
    ReadMsgLibrary(path, &list);
    if (WriteMsgLibrary(again, &list)) {
        ReadMsgLibrary(again, &back);
        if (back.size() != list.size())
            std::abort();
    }
    ClearMsgEntries(&list);
    ClearMsgEntries(&back);
    FuzzEndRun();
    return 0;
}
