// The manual-sending page of the server and client main windows: one message, typed as text
// or hex digits, sent once to every peer (Send), or a text or binary file sent by the file
// sender (engine/filesendthread.h) with start, pause, resume and stop, progress, loop
// counter, run and pause clocks and data rate. Embeds a processor bar (every message and
// packet passes its processor) and a send-format frame.
//
// Threads: all of the page runs on the GUI thread. The file sender hands packets over its
// link and posts the page's own message (ProgramProfile().MsgSingle, codes in
// engine/filesendthread.h); the page takes the packets and sends them through the main
// window (MainWindow->SendToClient with no client). The page never waits for the thread and
// never touches it after a stop: a stop closes the link (queued packets are dropped) and asks
// the thread to end; the free-on-terminate thread goes by itself.
//
// Ownership: made by the main window through the page registry, placed on its manual-message
// page; the processor bar belongs to the page, the send-format frame is freed by DoneFrame.
// Settings: the page (and the file-mode dialog it opens) reads and writes the settings value
// it was given, the main window's through the page registry; a file run gets a copy of it.
//
// Owner-driven use (the rack's single-message window): with OwnerSends set, Send does not go
// through the main window but emits SendRequested (not for an empty memo), and the owner takes
// ProcessedSendText (the selected part of the memo, or all of it, through the processor bar)
// and BinaryFormat. MessageChanged (a non-empty memo typed by the user), FormatChanged (Bin or
// ASCII chosen) and HexInputChanged (Hex_TB) tell the owner what to keep. SetFileSendingAllowed
// (false) fixes the page on "Message": "File" cannot be chosen, the file settings and the
// "Message"/"File" choice are hidden.
#pragma once

#include "engine/clserv_settings.h"
#include "engine/filesendthread.h"
#include "engine/ui/sendpagerout.h"

#include <QDateTime>
#include <QWidget>
#include <atomic>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QSpinBox;
class QTimer;
class QToolButton;
class TBevelLabel;
class TLedLabel;
class TSendFmt_Frame;

class TSingleMsg_Frame : public QWidget, public TSlotProcessorPage, public TMsgMemoParts {
    Q_OBJECT
public:
    // The page edits Values, the settings of the window that makes it.
    TSingleMsg_Frame(QWidget *Owner, PClSvrPreProcessor Slot, TClSvrSettings &Values);
    ~TSingleMsg_Frame() override;

    // The settings the page and its file-mode dialog read and change (ManuMsg, ManuText,
    // ManuHex, the Manu_* file settings, the pause message, DataProc, AutoFile).
    TClSvrSettings &Settings;

    QToolButton *OnTop_TB = nullptr;
    QToolButton *Settings_TB = nullptr;
    QRadioButton *Msg_RB = nullptr;
    QRadioButton *File_RB = nullptr;
    QWidget *Send_Panel = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *Send_Btn = nullptr;
    QToolButton *Start_TB = nullptr;
    QToolButton *Pause_TB = nullptr;
    QToolButton *Stop_TB = nullptr;
    TBevelLabel *Len_Label = nullptr;
    QWidget *SendFile_Panel = nullptr;
    QProgressBar *File_ProgressBar = nullptr;
    QSpinBox *Pcktdelay_SpinEdit = nullptr;
    QSpinBox *Lines_SpinEdit = nullptr;
    QSpinBox *Modulo_SpinEdit = nullptr;
    QLabel *Lines_Label = nullptr;
    QToolButton *File_TB = nullptr;
    QLabel *File_Label = nullptr;
    QRadioButton *TextFile_RB = nullptr;
    QRadioButton *BinFile_RB = nullptr;
    QCheckBox *Hex_CB = nullptr;
    QLabel *Time_Panel = nullptr;
    QLabel *DR_Panel = nullptr;
    QWidget *Led_Panel = nullptr;
    TLedLabel *File_LED = nullptr;
    TLedLabel *FileData_LED = nullptr;
    TBevelLabel *Cycle_Label = nullptr;
    TBevelLabel *Time_Label = nullptr;
    TBevelLabel *Pause_Label = nullptr;
    QTimer *Pause_Timer = nullptr;
    QTimer *Play_Timer = nullptr;
    QTimer *Wait_Timer = nullptr;
    QTimer *AutoFile_Timer = nullptr;

    qint64 FileSize = 0;
    qint32 PauseSeconds = 0;
    qint32 ElapsedSeconds = 0;
    QDateTime StartTime;
    bool Busy = false;
    // The running or paused file sender (a marker only: the page talks to it through its
    // link and control block), nullptr when idle.
    TFileSendThread *SendThread = nullptr;
    TSendFmt_Frame *SendFmtFrame = nullptr;

    // TClSvrPageFrame
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    void ShowFileName() override;
    void SetFileSending(bool Active) override { SetFileSending(Active, false); }
    void StartAutoFileTimer() override;
    void UpdateLabels() override;
    bool IsRunning() const override { return SendThread != nullptr; }

    void SetFileSending(bool Start, bool Quiet);
    void HandleThreadMsg(WPARAM Code, LPARAM Value);
    HWND Handle() const { return m_handle.Handle(); }

    void ApplyMode();
    void ApplyFileMode();
    void ClearMessage();
    void NormalizeHexMemo();
    void ArrangeMsgPanels();
    QString GetSendText() const;
    void PauseSending(bool AllowStart);
    void ShowTime(qint32 Seconds, TBevelLabel *Label);
    void ShowElapsed(qint32 Seconds, TBevelLabel *Label);
    void ResetCounters(qint32 Cycle);
    void ShowDataRate(qint64 Value);
    void ShowFileSize();
    void ShowEstimate();
    // The lines of the text send file that will be sent (0 without one). Counted once per file
    // (name, size, time and the empty-line setting) on a thread of its own: -1 while the count
    // runs; the page shows the estimate again when it is done.
    qint64 CountSendLines();
    // Counts the lines of FileName (blank ones left out when SkipEmpty); -1 when Cancel was set.
    static qint64 CountFileLines(const QString &FileName, bool SkipEmpty, const std::atomic<bool> *Cancel = nullptr);
    // Passes CountFileLines made over files (for tests).
    static inline std::atomic<int> LineCountPasses{0};
    static bool IsTextFile(const QString &FileName, qint64 *Size);

    void Send_BtnClick();
    void Msg_MemoChange();

    // Owner-driven use (see the header).
    bool OwnerSends = false;
    void SetFileSendingAllowed(bool Allowed);
    bool FileSendingAllowed() const { return m_fileAllowed; }
    QString ProcessedSendText();
    bool BinaryFormat() const;

signals:
    void SendRequested();
    void MessageChanged(const QString &Text);
    void FormatChanged(bool Binary);
    void HexInputChanged(bool Hex);

public:
    void File_TBClick();
    void Settings_TBClick();
    void AutoFile_TimerTimer();

protected:
    bool event(QEvent *e) override;

private:
    struct TLineCountJob {
        QString FileName;
        bool SkipEmpty = false;
        qint64 Size = 0;
        QDateTime Modified;
        std::atomic<qint64> Count{-1};
        std::atomic<bool> Cancel{false};
    };
    // The page's parts, built top to bottom in tab order: the title row with the memo tools
    // and the mode choice, the message group with the file rows, the send row with the
    // file-mode indicators; then the timers and the control handlers.
    QWidget *newTopPanel();
    QGroupBox *newMsgGroup();
    QWidget *newSendPanel();
    void newTimers();
    void connectControls();
    void sendQueued();
    void sendPacket(QByteArray Data);
    void updateLen();
    void showProgress();
    TWindowHandle m_handle;
    std::shared_ptr<TFileSendLink> m_link;
    std::shared_ptr<TThreadControl> m_ctl;
    QByteArray m_lastMsg;
    qint64 m_progress = 0;
    qint64 m_progressMax = 0;
    QTimer *m_linkTimer = nullptr;
    std::shared_ptr<TLineCountJob> m_lineCount;
    bool m_fileAllowed = true;
};
