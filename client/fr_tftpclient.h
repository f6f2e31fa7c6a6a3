// The TFTP page of the client's main window, TTftpClient_Frame: the connect action opens the
// UDP binding of its TFTP client (IdTrivialFTPClient), the disconnect action closes it; it
// sends no TFTP request. Its two pages "GET Files" and "PUT Files" are empty.
//
// Threads: GUI thread only (opening and closing a UDP socket does not wait on the network).
// Ownership: the frame owns its client object; the main window owns the frame.
#pragma once

#include "engine/ui/clserv_mainwnd.h"
#include "platform/TftpClient.h"

#include <QIcon>
#include <QList>
#include <QWidget>

class QTabWidget;

class TTftpClient_Frame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    explicit TTftpClient_Frame(QWidget *owner);
    ~TTftpClient_Frame() override = default;

    // ---- the page interface --------------------------------------------------------------
    QWidget *FrameWidget() override { return this; }
    // Both do nothing (the binding is closed with the frame).
    void InitFrame() override {}
    void DoneFrame() override {}
    void SetRunning(bool Active) override { SetTftpActive(Active); }
    bool IsRunning() const override { return IdTrivialFTPClient.Active(); }

    // ---- the frame -----------------------------------------------------------------------
    void SetTftpActive(bool Active);
    void PrepareConnect() {}

    // ---- components (names as objectName) --------------------------------------------------
    QWidget *Top_Panel = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    TTftpClient IdTrivialFTPClient;
    QList<QIcon> ImageList1;
};
