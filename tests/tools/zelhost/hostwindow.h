// The headless main window of zelhost: the server program's session (TClSvrServerSession)
// without a window. The session receives, counts, records, queues for the automatic responses
// and logs exactly as in the server program; this window only opens and frees it, echoes every
// block with --echo (directly on the receiving thread, through the session's BlockReceived and
// SendReply), and implements the main-window interface for the automatic responses: their
// answers (AutoRespActionAnswers posted to Handle()) go out through SendAutoRespAnswers and the
// session's send path. What the session logs is printed by the host's printer (hostlog.h).
#pragma once

#include "core/mainwindow_intf.h"
#include "engine/clserv_session.h"
#include "tests/tools/zelhost/hostoptions.h"

#include <QObject>
#include <QString>
#include <memory>

class THostWindow : public QObject, public TMainWindowIntf {
public:
    explicit THostWindow(const THostOptions &opts);
    ~THostWindow() override;

    // Creates and opens the server; false (with the reason on standard error) when it fails.
    bool OpenServer();
    // Closes and frees the server; every client's end and the server's own are still reported
    // (and printed) before it returns.
    void FreeServer();

    HWND Handle() const override;
    void LogClientMsg(const QString &text, PClientListEntry client, TLogLevel level) override;
    void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                      PDataPacket packet) override;
    bool IsConnectionActive() const override;
    bool event(QEvent *e) override;

    // A line of the host's own, printed in order with the session's lines; safe from any thread.
    static void PrintLine(const QString &line);

    TClSvrServerSession *Session() { return &m_session; }

private:
    THostOptions m_opts;
    TClSvrServerSession m_session;
    TWindowHandle m_winHandle{this};
};
