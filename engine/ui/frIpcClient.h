// The IPC receiver page of the server and client main windows: an IPC server of
// libquillipc.so under the receiver id (IpcClientId) takes the messages other programs send
// there; with forwarding off the last one is shown in the memo, with forwarding on
// (IpcDatAct) they are queued in IpcMsgQueue and TIpcSendDataThread passes each one, after
// the configured delay (IpcDatTime), through the page's processor and sends it to all peers
// through the main window. The memo can also be edited and sent by hand.
//
// Threads: the receiver is polled on the GUI thread (a 20 ms timer; the library calls the
// message callback inside that call). The forwarding thread takes records out of
// IpcMsgQueue under its lock and sends each through Synchronize with no lock held; a send
// that reaches the GUI thread after the page stopped the thread does nothing. The thread is
// free-on-terminate; the page keeps only its control block.
//
// Settings: the page reads and writes the settings value it was given (through the page
// registry, the main window's); the forwarding thread gets the delay as a copy when it starts.
#pragma once

#include "engine/clserv_settings.h"
#include "engine/ui/sendpagerout.h"
#include "platform/TThread.h"

#include <QWidget>
#include <functional>
#include <memory>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TBevelLabel;
class TLedLabel;
class TSendFmt_Frame;

class TIpcSendDataThread : public TThread {
public:
    // Send runs on the GUI thread (through Synchronize) with the message text; DelayMs is the
    // forwarding delay the page had when it started the thread.
    TIpcSendDataThread(bool CreateSuspended, HWND Wnd, TThreadList<PIpcMsg> *Queue, qint32 DelayMs,
                       std::function<void(const QString &)> Send);

    QString CurrentText;
    QString ProcessedText;

protected:
    void Execute() override;

private:
    HWND m_wnd;
    TThreadList<PIpcMsg> *m_queue;
    qint32 m_delay;
    std::function<void(const QString &)> m_send;
};

class TIpcClient_Frame : public QWidget, public TSlotProcessorPage, public TMsgMemoParts {
    Q_OBJECT
public:
    // The page edits Values, the settings of the window that makes it.
    TIpcClient_Frame(QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Values);
    ~TIpcClient_Frame() override;

    // The settings the page reads and changes (IpcDatMsg, IpcDatText, IpcDatHex, IpcDatTime,
    // IpcDatAct; the receiver id IpcClientId).
    TClSvrSettings &Settings;

    QToolButton *Connect_TB = nullptr;
    QToolButton *Disconnect_TB = nullptr;
    QWidget *Ipc_Panel = nullptr;
    QSpinBox *DelayTime_SpinEdit = nullptr;
    TLedLabel *IpcConnect_Led = nullptr;
    TLedLabel *IpcData_Led = nullptr;
    TLedLabel *SendData_Led = nullptr;
    TLedLabel *Start_Led = nullptr;
    TBevelLabel *Auto_Label = nullptr;
    TBevelLabel *Len_Label = nullptr;
    TBevelLabel *Msg_Label = nullptr;
    TBevelLabel *Pending_Label = nullptr;
    TSendFmt_Frame *SendFmt_Frame1 = nullptr;
    QWidget *Send_Panel = nullptr;
    QPushButton *Send_Btn = nullptr;
    QToolButton *Start_TB = nullptr;
    QTimer *Status_Timer = nullptr;
    QTimer *Poll_Timer = nullptr;

    void *ReceiverHandle = nullptr;
    qint32 ReceivedCount = 0;
    // The forwarding thread's control block while active.
    std::shared_ptr<TThreadControl> SendThread;

    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    void ConnectReceiver() override { ConnectReceiverOk(); }
    void DisconnectReceiver() override;
    void SetRunning(bool Active) override { SetActive(Active); }
    bool IsRunning() const override { return SendThread != nullptr; }
    void SetAutoLabel(bool Green) override;
    bool HandleAction(WPARAM Code, LPARAM Param) override;
    void UpdateLabels() override;

    bool ConnectReceiverOk();
    void SetActive(bool Active);
    void IpcReceiverOnMsg(const char *Msg);
    void ShowReceivedCount();
    void ShowPending();
    void ShowLastMsg();
    void ClearMessage();
    void NormalizeHexMemo();
    void ArrangeMsgPanels();
    void Send_BtnClick();
    void Poll();

private:
    // The text of the last message received while forwarding is off.
    QString m_lastMsg;

    void log(const QString &Text, TLogLevel Level);
    void freeServer();
    void stopThread();
    void updateLen();
    void sendCurrent(const QString &Text);
};
