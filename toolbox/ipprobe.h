// TIpProbe: the IP stage of one ping pass (after the ICMP stage, on the ping worker thread):
// a UDP or TCP client connection of the connection layer (TClient) to the entry's port that
// sends a message and waits for the answer, or an HTTP GET/POST through the suite's request
// routine (HttpRequestUrl); optionally the answer judged by a rule (toolbox/dataeval.h); then
// the IP action processor with its gate. Results go to the pass's result record
// (ipResult, ipProcTime).
//
// Sending: with bSendIp the message (or "AYT" when it is empty), as hex (cleaned: "41 5" sends
// 04 15) or as text; without bSendIp a single byte 0x0A. Without data evaluation the probe
// sends again after every 500 ms pause until an answer or iTimeoutIp; with it, once, and waits
// up to iDataTimeOut. A TCP probe with nothing to send and no evaluation succeeds on the
// connection alone. iRcvdBytes gathers that many bytes before an answer counts; at most the
// first 1024 bytes are judged.
//
// HTTP: "http://" + the address (an IPv6 literal in brackets) + the message as path; a
// message that begins with "http://" or "https://" (any case) is the URL as typed. The request
// is bounded by iTimeoutIp (connect and the whole request); https is verified. POST sends 4095
// zero bytes as application/octet-stream.
//
// Threads: ClientData and ClientEvent run on the connection's receive thread while the worker
// waits; the shared flags are atomics, the received bytes are the receive thread's until the
// connection is freed (freeing waits for a running callback). A stop request of the pass is
// looked at in every wait; then the probe ends as a failed one.
#pragma once

#include "toolbox/pingworker.h"

#include <QByteArray>
#include <atomic>

class TConnection;
enum TConnectionEvent : int;

namespace zeltoolbox {

class TIpProbe {
public:
    explicit TIpProbe(TPingThread &Pass) : P(Pass) {}
    // The whole stage (Part of the pass after the ICMP stage).
    void Run();
    // The gated call of the IP action processor; its code (-1 .. 4, or the processor's).
    qint32 RunIpActionProc(const QString &Response);
    // The URL of an HTTP probe.
    static QString HttpUrl(const TIpPing &IpPing, const QString &Addr, TIpAddrType Type);

private:
    void httpProbe();
    void socketProbe();
    void ClientData(const char *Data, qint32 Len);
    void ClientEvent(TConnectionEvent Event);
    qint32 msSinceStart() const;
    void restart();
    void log(const QString &Text, bool Debug = false) const;
    TPingThread &P;
    std::atomic<bool> FWaiting{false}, FDataRcvd{false}, FIpOk{false}, FIpError{false};
    std::atomic<qint32> FResponseTime{0};
    std::atomic<qint64> FStartMs{0}; // monotonic ms of the probe's start
    qint32 FRcvdCount = 0;
    QByteArray FRcvdData;
    QString FResponse;
};

} // namespace zeltoolbox
