// The FTP client's readers: the reply parser (RFC 959 replies, multi-line ones included) fed
// line by line as the client cuts them, the directory listing reader on every line, and the
// path arithmetic the server applies to every argument a client names (its result always
// absolute and folded).
#include "fuzz/fuzzutil.h"
#include "platform/FtpCommon.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    const QByteArray bytes = FuzzBytes(data, size);
    const QDateTime now(QDate(2026, 12, 27), QTime(12, 0));
    TFtpReplyParser parser;
    QString current = QStringLiteral("/");
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString l = QString::fromUtf8(line);
        TFtpReply reply;
        if (parser.Feed(l, reply)) {
            reply.Text();
            FtpFormatReply(reply.Code, reply.Lines);
        }
        TFtpListItem item;
        if (FtpParseListLine(l, item, now))
            FtpFormatListLine(item, now);
        QString next;
        if (FtpResolvePath(current, l, next)) {
            if (!next.startsWith(QLatin1Char('/')) || next.contains(QLatin1String("//")))
                std::abort();
            current = next;
        }
    }
    FuzzEndRun();
    return 0;
}
