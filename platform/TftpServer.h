// A small TFTP server (RFC 1350 with the option extension of RFC 2347: blksize, tsize and
// timeout): read and write requests in octet and netascii mode, block numbers that roll over
// after 65535, time-outs with retries. The program decides which file a request reads or
// writes in its handlers; the server moves the data. A request that comes again from the
// address and port of a transfer under way is that transfer's own and starts no other.
//
// Slots: at most MaxTransfers at once, and at most MaxTransfersPerPeer for one peer address, so
// one host cannot take them all. A "timeout" option above MaxOptionTimeoutS is not taken up
// (left out of the OACK; the server's own time-out applies). A transfer whose peer never sent
// a single packet to it (requests from ports that never answer) is given up UnansweredMs after
// it began, whatever time-out was agreed; resends until then follow the server's TimeoutMs.
// Every refusal for want of a slot is reported through OnRefused (at most one report a second;
// the next report counts those left out), so the program can log it.
//
// Threads: Start() binds the request socket on the caller's thread and starts a receiver
// thread; every transfer runs on a thread of its own with a socket of its own. The events
// run on those threads, several at a time. Stop() (and the destructor) ends every transfer
// and waits for every thread: when it returns no event runs any more.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

struct TTftpRequest {
    QString PeerIp;
    quint16 PeerPort = 0;
    QString FileName; // as the client sent it
    QString Mode;     // "octet" or "netascii" (lower case)
    bool Write = false;
};

// Reads a request datagram as it came in ("opcode filename 00 mode 00 [option 00 value 00]..."):
// the file name, mode and direction into req (PeerIp and PeerPort untouched), the options
// with their names in lower case. False with the text of the error packet (code 4) the server
// answers with: "Illegal TFTP operation" for a datagram that is no read or write request,
// "Malformed request", "Unsupported transfer mode" for a mode other than octet and netascii.
// A datagram of less than 4 bytes is ignored: false with an empty text.
bool TftpParseRequest(const QByteArray &pkt, TTftpRequest *req, QList<QPair<QString, QString>> *options,
                      QString *errorText);

class TTftpServer {
public:
    TTftpServer();
    ~TTftpServer();
    TTftpServer(const TTftpServer &) = delete;
    TTftpServer &operator=(const TTftpServer &) = delete;

    QString BindIp = QStringLiteral("127.0.0.1");
    quint16 Port = 69;
    int TimeoutMs = 1000;        // wait for an answer before sending again
    int Retries = 5;             // sends of one packet before the transfer is given up
    int MaxTransfers = 64;       // transfers at once; further requests are refused
    int MaxTransfersPerPeer = 8; // transfers at once from one peer address
    int MaxOptionTimeoutS = 10;  // largest "timeout" option taken up
    int UnansweredMs = 5000;     // a transfer the peer never answered ends after this

    // An open descriptor to read from (the server closes it) or -1; errorText is sent to the
    // client when set.
    std::function<int(const TTftpRequest &, QString *errorText)> OnReadFile;
    std::function<int(const TTftpRequest &, QString *errorText)> OnWriteFile;
    // Every transfer that was granted ends with this call (ok: completed). A write that
    // completed reports it before the last ACK goes out, so the file is whole when the client
    // learns that it was stored.
    std::function<void(const TTftpRequest &, bool ok)> OnTransferComplete;
    // A request refused for want of a slot (reason: "Server busy", or "Too many transfers from
    // this address"); notReported: refusals left out since the last report. Runs on the
    // receiver thread.
    std::function<void(const TTftpRequest &, const QString &reason, int notReported)> OnRefused;

    bool Start(int *error = nullptr, QString *errorText = nullptr);
    void Stop();
    bool Active() const { return m_fd >= 0; }
    quint16 BoundPort() const { return m_boundPort; }

private:
    struct Transfer;
    // One transfer's steps (TftpServer.cpp).
    class TransferRun;
    void receiveLoop();
    void runTransfer(const std::shared_ptr<Transfer> &t);
    void reap(bool all);

    int m_fd = -1;
    quint16 m_boundPort = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_receiver;
    std::mutex m_lock;
    std::list<std::shared_ptr<Transfer>> m_transfers;
    qint64 m_lastRefusalReport = 0; // receiver thread only
    int m_refusalsNotReported = 0;
};
