// Traffic lines of the server and client main windows (see the header).
#include "engine/clserv_traffic.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/nxNetwork.h"
#include "core/trafficlog.h"

#include <QElapsedTimer>
#include <array>

namespace {

// Appends the decimal digits of N (a leading "-" for a negative one), without QString::number's
// locale machinery; the traffic lines of every block come through here.
void appendDecimal(QString &Out, qint64 N)
{
    // Twenty places hold the longest quint64; the sign is appended apart, and the digits are
    // filled in from the end backwards, lowest first.
    char16_t buf[20];
    char16_t *end = buf + 20;
    char16_t *p = end;
    // Negating in quint64 also works for the smallest qint64, whose magnitude a qint64 cannot
    // hold.
    quint64 u = N < 0 ? 0 - quint64(N) : quint64(N);
    // Runs at least once, so 0 gives "0" and not an empty text.
    do {
        *--p = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u);
    if (N < 0)
        Out += QLatin1Char('-');
    Out.append(reinterpret_cast<const QChar *>(p), end - p);
}

void appendClientPrefix(QString &Out, PClientListEntry Client)
{
    if (!Client)
        return;
    if (Client->ClientId != -1) {
        Out += QLatin1Char('[');
        appendDecimal(Out, Client->ClientId);
        Out += QLatin1String("]-");
    }
    Out += LongIntToIp(Client->IpAddr);
    Out += QLatin1Char('.');
    appendDecimal(Out, Client->IpPort);
    Out += QLatin1Char(' ');
}

} // namespace

QString ClSvrClientPrefix(PClientListEntry Client)
{
    QString out;
    if (Client) {
        out.reserve(48);
        appendClientPrefix(out, Client);
    }
    return out;
}

void AppendPrintableText(QString &Out, const QByteArray &Data)
{
    // Only the text from here on is cleaned; what Out held before keeps its characters.
    const qsizetype from = Out.size();
    if (QUtf8StringView(Data.constData(), Data.size()).isValidUtf8()) {
        Out.append(QString::fromUtf8(Data));
        // U+0085, U+2028 and U+2029 are replaced too, because a viewer may break lines there.
        QChar *c = Out.data() + from;
        QChar *const end = Out.data() + Out.size();
        for (; c != end; ++c)
            if (c->unicode() < 0x20 || c->unicode() == 0x7F || c->unicode() == 0x2028 || c->unicode() == 0x2029 ||
                c->unicode() == 0x85)
                *c = QLatin1Char('.');
        return;
    }
    // Built once, at the first block that is not valid UTF-8. Each byte maps to one character:
    // byte E9 becomes U+00E9 and 0A becomes ".".
    static const auto table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = (b < 0x20 || b == 0x7F || b == 0x85) ? char16_t('.') : char16_t(b);
        return t;
    }();
    Out.resize(from + Data.size());
    char16_t *d = reinterpret_cast<char16_t *>(Out.data() + from);
    const auto *src = reinterpret_cast<const quint8 *>(Data.constData());
    const qsizetype n = Data.size();
    for (qsizetype i = 0; i < n; ++i)
        d[i] = table[src[i]];
}

QString ClSvrTrafficLine(const char *Kind, const QByteArray &Data, const QString &Hex, PClientListEntry Client)
{
    QString line;
    // 100 bytes with both parts on reserve 64 + 201 + 101 = 366 characters, so the line is
    // normally built without growing.
    line.reserve(64 + (LogProps.EntryHex ? Data.size() * 2 + 1 : 0) + (LogProps.EntryStr ? Data.size() + 1 : 0));
    appendClientPrefix(line, Client);
    line += QLatin1String(Kind);
    line += QLatin1String(": [");
    appendDecimal(line, Data.size());
    line += QLatin1Char(']');
    if (LogProps.EntryHex) {
        line += QLatin1Char(' ');
        if (Hex.isEmpty())
            AppendTrafficHex(line, Data);
        else
            line += Hex;
    }
    if (LogProps.EntryStr) {
        line += QLatin1Char(' ');
        AppendPrintableText(line, Data);
    }
    return line;
}

qint64 ClSvrMonoMs()
{
    // The clock starts at the first call, so the values compare only within this process.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

bool ClSvrActivityDue(std::atomic<qint64> &Stamp)
{
    const qint64 now = ClSvrMonoMs();
    qint64 last = Stamp.load();
    // A failed exchange loads the current stamp into last and the condition is tested again. When
    // several threads arrive together, one renews the stamp and gets true; the others then see a
    // difference of no more than 500 and get false.
    while (now - last > 500) {
        if (Stamp.compare_exchange_weak(last, now))
            return true;
    }
    return false;
}
