// The keep-alive page (AYT) of the server and client main windows: one message, text or hex
// digits, sent to all peers at a fixed interval by the main window's send timer AytTimer while the
// page runs, or once by hand. The page edits the message, sets the timer's interval, starts
// and stops it, takes messages from and adds them to the message library, and owns the
// processor bar (each keep-alive passes its processor: ProcessData) and the send-format frame.
//
// The timer's tick is the main window's (it sends AytMsg through ProcessData). GUI thread
// only. Made by the main window through the page registry, which hands it the window's
// settings value; a page made by hand may be given a value of its own. The page owns its
// send-format frame (made by InitFrame, freed by DoneFrame or with the page); a message it
// files in the library is the library's, one it does not file is freed at once.
#pragma once

#include "engine/clserv_settings.h"
#include "engine/ui/sendpagerout.h"

#include <QWidget>
#include <memory>

class QGroupBox;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TBevelLabel;
class TLedLabel;
class TSendFmt_Frame;

class TAYT_Frame : public QWidget, public TSlotProcessorPage, public TMsgMemoParts {
    Q_OBJECT
public:
    // The page edits Values, the settings of the window that makes it.
    TAYT_Frame(QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Values);
    ~TAYT_Frame() override;

    // The settings the page reads and changes (AytMsg, AytText, AytHex, AytTime, AytAct).
    TClSvrSettings &Settings;

    QToolButton *Get_TB = nullptr;
    QToolButton *AddMsg_TB = nullptr;
    QWidget *Ayt_Panel = nullptr;
    TLedLabel *Ayt_LED = nullptr;
    TLedLabel *AytData_LED = nullptr;
    TBevelLabel *Auto_Label = nullptr;
    QWidget *Interval_Panel = nullptr;
    QSpinBox *AytTime_SpinEdit = nullptr;
    TBevelLabel *Len_Label = nullptr;
    QWidget *Send_Panel = nullptr;
    QPushButton *Send_Btn = nullptr;
    QToolButton *Start_TB = nullptr;

    // Made by InitFrame, freed by DoneFrame (or with the page); placed on Ayt_Panel.
    std::unique_ptr<TSendFmt_Frame> SendFmtFrame;

    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    void SetRunning(bool Start) override;
    bool IsRunning() const override;
    void SetAutoLabel(bool Green) override;
    bool HandleAction(WPARAM Code, LPARAM Param) override;
    void UpdateLabels() override;

    void ClearMessage();
    void NormalizeHexMemo();
    void ArrangeMsgPanels();
    void Msg_MemoChange();
    void Send_BtnClick();
    void Get_TBClick();
    void AddMsg_TBClick();
    void AytTime_SpinEditChange(int Value);

private:
    // The main window's keep-alive send timer (nullptr without one).
    QTimer *AytTimer() const;
    QHBoxLayout *m_fmtRow = nullptr; // the row the send format goes into
    void updateLen();
    bool m_busy = false;
};
