/*
 * Finds the MAC address and, if wanted, the host name of one IPv4 address on a thread of its own,
 * by running the arp program and searching its output. Execute fills HostName, MacAddr and TimeMs
 * and sets Done last, so a reader should look at them only after seeing Done. s_live counts the
 * thread objects from constructor to destructor, abandoned ones included.
 */
#include "toolbox/arpthread.h"

#include "platform/Process.h"
#include "toolbox/tbsettings.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zeltoolbox {

const QString ArpProgram = QStringLiteral("/usr/sbin/arp");

// Returns the first match, or an empty text. Only lower-case pairs match: "00:1a:2b:3c:4d:5e" is
// found, "0:1a:2b:3c:4d:5e" is not.
QString ExtractMacAddr(const QString &Output)
{
    static const QRegularExpression re(
        QStringLiteral("[0-9a-f]{2}:[0-9a-f]{2}:[0-9a-f]{2}:[0-9a-f]{2}:[0-9a-f]{2}:[0-9a-f]{2}"));
    const QRegularExpressionMatch m = re.match(Output);
    return m.hasMatch() ? m.captured(0) : QString();
}

namespace {

QString dotted(quint32 ip)
{
    return QHostAddress(ip).toString();
}

bool isDottedIpv4(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return re.match(s).hasMatch();
}

} // namespace

// IpAddr is in host byte order. NI_NAMEREQD makes the lookup fail when there is no name, and a
// name that merely looks like an address is dropped as well.
QString TArpResolver::ResolveName(quint32 IpAddr) const
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(IpAddr);
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) !=
        0)
        return QString();
    const QString name = QString::fromUtf8(host);
    return isDottedIpv4(name) ? QString() : name;
}

// The request count and the name option are copied here, so later changes to TbSettings do not
// affect this thread.
TArpThread::TArpThread(quint32 Ip, PArpResolver Res)
    : TThread(true), IpAddr(Ip), Resolver(std::move(Res)), ReqCount(TbSettings.IniArpReqCnt),
      ResolveIp(TbSettings.IniArpResolveIp)
{
    SetStackSize(4u * 1024u * 1024u);
    ++s_live;
}

TArpThread::~TArpThread()
{
    --s_live;
}

std::atomic<int> TArpThread::s_live{0};

// After this call the thread frees itself when it ends, so the caller must not use the pointer
// again.
void TArpThread::Abandon(TArpThread *Thread)
{
    if (Thread)
        Thread->SetFreeOnTerminate(true);
}

void TArpThread::Execute()
{
    QElapsedTimer t;
    t.start();
    HostName.clear();
    MacAddr.clear();
    const QString addr = dotted(IpAddr);
    if (Resolver && ResolveIp)
        HostName = Resolver->ResolveName(IpAddr);
    // Stops at the first MAC address found; a count of 0 runs nothing and leaves MacAddr empty.
    for (qint32 i = 0; i < ReqCount; ++i) {
        QString out;
        if (RunArp) {
            out = RunArp(Program, {QStringLiteral("-n"), addr});
        } else {
            TProcessOptions opt;
            opt.RequireAbsolute = true;
            const TProcessResult r = RunProcess(Program, {QStringLiteral("-n"), addr}, 10000, opt);
            out = QString::fromLocal8Bit(r.Output);
        }
        MacAddr = ExtractMacAddr(out);
        if (!MacAddr.isEmpty())
            break;
    }
    // Covers the name lookup as well as the arp runs.
    TimeMs = qint32(t.elapsed());
    // The release store publishes the results written above to a thread that loads Done with
    // acquire order.
    Done.store(true, std::memory_order_release);
}

} // namespace zeltoolbox
