// Automatic response for zelhost: "--autoresp FILE" answers received blocks by the entries of
// an automatic-response list file, as the server program does while its automatic response
// runs. The processors the entries and rules use are taken from the processor list given with
// "--preproc FILE" (default: "ZelServerPreproc.xml" in the configuration directory).
//   --autoresp FILE   the automatic-response list ("AutoResponseList")
//   --preproc FILE    the processor list ("ZelPreprocList")
// Every answer is sent to the client its block came from and printed as
// "<client> send: [<len>] <hex>".
#pragma once

#include "core/mainwindow_intf.h"
#include "platform/TThread.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TConnection;

struct THostAutoRespOptions {
    QString ListFile; // empty: no automatic response
    QString ProcFile;
};

// Takes the automatic-response options out of args (the others stay for the host's parser).
// Returns an empty text on success, else what is wrong.
QString TakeAutoRespOptions(QStringList *args, THostAutoRespOptions *opts);

// The receive path's hand-over, called by the host for every received block (on the receive
// thread, after its "rcvd" line): queues the block for the engine while automatic response runs.
void HostAutoRespData(TConnection *sender, const char *data, qint32 size, qint32 id, qint32 ip, qint32 port);

// Runs the engine and sends its answers (a headless main window of its own for the answer path).
class THostAutoResp : public QObject, public TMainWindowIntf {
public:
    explicit THostAutoResp(const THostAutoRespOptions &opts);
    ~THostAutoResp() override;
    // Reads the lists, loads the processors and starts the engine thread; false (reason on
    // standard error) when a list cannot be read. Nothing to do without --autoresp.
    bool Start();
    // Stops the engine and forgets the connection; call before the server is freed.
    void Stop();

    HWND Handle() const override { return m_winHandle.Handle(); }
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override;
    void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                      PDataPacket packet) override;
    bool IsConnectionActive() const override;
    bool event(QEvent *e) override;

private:
    THostAutoRespOptions m_opts;
    TWindowHandle m_winHandle{this};
    std::shared_ptr<TThreadControl> m_thread;
};
