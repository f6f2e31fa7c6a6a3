// TArpThread: the ARP table reader of one IPv4 address. Execute runs once: the reverse name of
// the address (when a resolver is given and IniArpResolveIp is on; a "name" that is the dotted
// address itself is dropped), then at most IniArpReqCnt runs (none at 0 or less) of
// "/usr/sbin/arp -n <dotted address>", by its absolute path with an argument list and never
// through a shell or PATH (the toolbox runs as root, so a program found on PATH must never
// run), stopping at the first output that holds a MAC address in the lower-case colon form
// (the first match; upper-case digits do not count). A missing or failing program leaves
// MacAddr empty. TimeMs covers the look-up and every run; Done is written last with release
// ordering and publishes MacAddr, HostName, TimeMs and Status (always -1).
//
// The thread never touches a window and posts nothing; its creator polls Done. A creator that
// no longer wants to wait (a look-up that hangs on a silent name server) calls Abandon: the
// thread then frees itself when it ends and its creator must not touch it again. The resolver
// is shared by pointer-to-shared, so an abandoned thread keeps it alive.
#pragma once

#include "platform/TThread.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace zeltoolbox {

// The program the reader runs.
extern const QString ArpProgram;

// The first "xx:xx:xx:xx:xx:xx" (lower-case hexadecimal) anywhere in Output; empty when none.
QString ExtractMacAddr(const QString &Output);

// Reverse name look-up of an IPv4 address (first octet highest); safe on many threads at once.
class TArpResolver {
public:
    virtual ~TArpResolver() = default;
    // The name of the address, empty when there is none (or it is the dotted address itself).
    virtual QString ResolveName(quint32 IpAddr) const;
};
using PArpResolver = std::shared_ptr<const TArpResolver>;

class TArpThread : public TThread {
public:
    TArpThread(quint32 IpAddr, PArpResolver Resolver);
    ~TArpThread() override;
    // Thread objects that exist (abandoned ones included) - for tests and the benchmark.
    static int LiveCount() { return s_live.load(); }

    // The thread frees itself when it ends (at once when it has ended); do not touch it after.
    static void Abandon(TArpThread *Thread);
    bool IsDone() const { return Done.load(std::memory_order_acquire); }

    quint32 IpAddr = 0;
    PArpResolver Resolver;
    std::atomic<bool> Done{false};
    qint32 TimeMs = 0;
    QString MacAddr;
    QString HostName;
    qint32 Status = -1;

    // Settings taken at creation (IniArpReqCnt, IniArpResolveIp).
    qint32 ReqCount = 1;
    bool ResolveIp = true;
    // The program and its runner (tests count or replace the runs).
    QString Program = ArpProgram;
    std::function<QString(const QString &Program, const QStringList &Args)> RunArp;

protected:
    void Execute() override;

private:
    static std::atomic<int> s_live;
};

} // namespace zeltoolbox
