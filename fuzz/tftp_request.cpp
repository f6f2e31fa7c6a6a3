// The TFTP server's request reader (TftpParseRequest, what its receiver runs on every datagram
// that comes to the request port) on hostile datagrams.
#include "fuzz/fuzzutil.h"
#include "platform/TftpServer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    TTftpRequest req;
    QList<QPair<QString, QString>> options;
    QString refused;
    const bool ok = TftpParseRequest(FuzzBytes(data, size), &req, &options, &refused);
    // A request is either taken or answered with the reason (short datagrams excepted).
    if (ok == !refused.isEmpty() && size >= 4)
        std::abort();
    if (ok && req.Mode != QLatin1String("octet") && req.Mode != QLatin1String("netascii"))
        std::abort();
    FuzzEndRun();
    return 0;
}
