// The rack program's list readers on a damaged or hostile file, chosen by the first byte: the
// rack list (TRackStore::ReadRackList), a rack's message list (ReadRackMsgList), the proxy
// list (ReadProxyList) and a keep-alive list (ReadAytList).
#include "core/datadefs.h"
#include "fuzz/fuzzutil.h"
#include "rack/rackdefs.h"
#include "rack/racklists.h"
#include "rack/rackstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    // The rack's companion files (its processor list) go to the private folder.
    RackConfigDir() = ConfigDir;
    QByteArray rest;
    const quint8 sel = FuzzSelector(data, size, &rest);
    const QString path = FuzzWriteFile(QStringLiteral("rack.xml"), rest);
    switch (sel % 4) {
    case 0: {
        TRackStore store;
        store.ReadRackList(path);
        break;
    }
    case 1: {
        std::vector<TIpMsg> list;
        ReadRackMsgList(path, list);
        break;
    }
    case 2: {
        TProxyList list;
        ReadProxyList(path, list, [](qint32 idx) { return idx % 2 == 0; });
        break;
    }
    default: {
        TAytMsgList list;
        ReadAytList(path, list);
        break;
    }
    }
    FuzzEndRun();
    return 0;
}
