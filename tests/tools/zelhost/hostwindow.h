// The headless main window of zelhost: implements the main-window interface over the
// connection layer and prints, one flushed line each, what the server program logs for
// events and traffic.
#pragma once

#include "core/mainwindow_intf.h"
#include "core/nxNetwork.h"
#include "tests/tools/zelhost/hostoptions.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>

class THostWindow : public QObject, public TMainWindowIntf {
public:
    explicit THostWindow(const THostOptions &opts);
    ~THostWindow() override;

    // Creates and opens the server; false (with the reason on standard error) when it fails.
    bool OpenServer();
    // Closes and frees the server; no event is printed after it returned.
    void FreeServer();

    HWND Handle() const override;
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override;
    void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                      PDataPacket packet) override;
    bool IsConnectionActive() const override;

    // Writes one line to standard output, whole and flushed; safe from any thread.
    static void PrintLine(const QString &line);

private:
    // A peer the server has seen: TCP by client id, UDP by address and port.
    struct TPeer {
        qint32 Id = -1;
        qint32 Ip = 0;
        qint32 Port = 0;
    };
    void OnNetEvent(TConnection *sender, TConnectionEvent event, qint32 id, qint32 ip, qint32 port);
    void OnNetData(TConnection *sender, const char *data, qint32 size, qint32 id, qint32 ip, qint32 port);
    bool FindPeer(qint32 id, qint32 ip, qint32 port, bool create, TPeer *out);
    static QString Prefix(const TPeer &p);

    THostOptions m_opts;
    std::unique_ptr<TServer> m_server;
    std::mutex m_peerMutex;
    QHash<qint32, TPeer> m_tcpPeers;  // by client id
    QHash<quint64, TPeer> m_udpPeers; // by address and port
    TWindowHandle m_winHandle{this};
};
