// Automatic response for zelhost: "--autoresp FILE" answers received blocks by the entries of
// an automatic-response list file, as the server program does while its automatic response
// runs. The processors the entries and rules use are taken from the processor list given with
// "--preproc FILE" (default: "ZelServerPreproc.xml" in the configuration directory).
//   --autoresp FILE   the automatic-response list ("AutoResponseList")
//   --preproc FILE    the processor list ("ZelPreprocList")
// The server session queues the received blocks for the engine while it runs
// (HostAutoRespRunning); the engine posts its answers to the main window (hostwindow.h), which
// sends each to the client its block came from through the session's send path, printed as
// "<client>send: [<len>] <hex>".
#pragma once

#include "platform/TThread.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

struct THostAutoRespOptions {
    QString ListFile; // empty: no automatic response
    QString ProcFile;
};

// Takes the automatic-response options out of args (the others stay for the host's parser).
// Returns an empty text on success, else what is wrong.
QString TakeAutoRespOptions(QStringList *args, THostAutoRespOptions *opts);

// Set while the engine runs: the session's receive path reads it (any thread).
const std::atomic<bool> *HostAutoRespRunning();

// Reads the lists and runs the engine, its answers posted to the main window (MainWindow).
class THostAutoResp {
public:
    explicit THostAutoResp(const THostAutoRespOptions &opts);
    ~THostAutoResp();
    // Reads the lists, loads the processors and starts the engine thread; false (reason on
    // standard error) when a list cannot be read. Nothing to do without --autoresp. MainWindow
    // must be set.
    bool Start();
    // Stops the engine; call before the server is freed.
    void Stop();

private:
    THostAutoRespOptions m_opts;
    std::shared_ptr<TThreadControl> m_thread;
};
