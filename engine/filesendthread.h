// The file sender of the single-message page: TFileSendThread reads the chosen file on its
// own thread, a text file line by line (several lines per packet, command lines and the
// pause directive "<!PAUSE=<ms>!>") or a binary file in packets of a fixed size, with the
// packet and pass delays, and hands every packet to the page through a TFileSendLink.
//
// Threads and hand-over: the thread never waits for the GUI thread. It appends packets to
// the link (a small locked queue; while it is full the thread waits in 10 ms steps and sees
// a terminate request at once) and posts the page's own message (ProgramProfile().MsgSingle)
// with FileSendCodeData when the queue was empty; the page takes the packets on the GUI
// thread and sends them there. Progress and state travel as the other codes below. Pause
// and re-send flags live in the link, so the page sets them without ever touching a thread
// object that may have freed itself. Closing the link (the page's stop) drops what is still
// queued and refuses more, so a stop mid-file sends nothing further.
//
// Ownership: the thread is free-on-terminate and posts FileSendCodeEnded as its last act;
// the link is shared (std::shared_ptr) between the thread and the page. The settings are
// copied from the page's value when the thread is made (TFileSendSettings::FromSettings), so the
// thread reads no settings while it runs.
#pragma once

#include "platform/TThread.h"
#include "platform/winmsg.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// Codes of the page's message (first parameter), value in the second.
constexpr WPARAM FileSendCodeEnded = 123;    // 0: the thread ends
constexpr WPARAM FileSendCodeProgress = 124; // bytes of a packet
constexpr WPARAM FileSendCodeSize = 125;     // file size (text file: -1 when unknown)
constexpr WPARAM FileSendCodeCycle = 126;    // number of the pass that begins
constexpr WPARAM FileSendCodeRate = 127;     // bits per millisecond
constexpr WPARAM FileSendCodePause = 128;    // pause directive: ms, 0 = endless
constexpr WPARAM FileSendCodeResent = 129;   // the last packet was sent again in a pause
constexpr WPARAM FileSendCodeData = 130;     // packets wait in the link

struct TClSvrSettings;

// The file-sending settings of the client/server settings, as one thread run uses them.
struct TFileSendSettings {
    bool TextFile = false;
    QString FileName;  // Manu_FileNameTxt or Manu_FileNameBin by TextFile
    qint32 Cycles = 1; // 0 = endless
    qint32 PckLen = 7936;
    qint32 Pdelay = 1000; // 0 counts as 1
    qint32 Fdelay = 1;    // 0 counts as 100
    qint32 Lines = 1;
    qint32 Modulo = 1; // below 1 counts as 1
    bool LineBreak = false;
    bool EmptyLine = true;
    bool IgnoreComm = false; // true: command lines are recognised
    QString CommLine = QStringLiteral("/*");
    bool FileHex = false;
    QString Header;
    bool HeadAct = false;
    bool PauseMsgLast = true;
    qint32 PauseMsgInterval = 1000;
    static TFileSendSettings FromSettings(const TClSvrSettings &S);
};

// One hand-over: a packet, or the request to send the last packet again (Resend).
struct TFileSendItem {
    QByteArray Data;
    bool Resend = false;
};

class TFileSendLink {
public:
    // Thread side. Appends the item, waiting in 10 ms steps while MaxItems wait or
    // MaxBytes are queued; false (the item dropped) when the link is closed or ctl asks the
    // thread to end. *WasEmpty tells whether the queue was empty before.
    bool Push(TFileSendItem Item, const TThreadControl &Ctl, bool *WasEmpty);
    // GUI side: everything queued, in order (the waiting thread goes on at once).
    std::deque<TFileSendItem> Take();
    // Drops what waits and refuses further items.
    void Close();
    bool Closed() const;
    qsizetype Pending() const;

    // Set by the page, polled by the thread.
    std::atomic<bool> Paused{false};
    std::atomic<bool> ResendWhilePaused{false};
    std::atomic<qint32> ResendInterval{1000};
    // Whether the program's connection is up (the page keeps it current while sending).
    std::atomic<bool> ConnectionActive{false};
    // Set by the thread just before it posts FileSendCodeEnded, so the page tells the end of
    // its current run from a late end message of a run it already stopped.
    std::atomic<bool> Ended{false};

    qsizetype MaxItems = 16;
    qint64 MaxBytes = 2 * 1024 * 1024;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<TFileSendItem> m_items;
    qint64 m_bytes = 0;
    bool m_closed = false;
};

class TFileSendThread : public TThread {
public:
    // Made suspended, free-on-terminate, 4 MiB stack; posts to Wnd.
    TFileSendThread(bool CreateSuspended, HWND Wnd, std::shared_ptr<TFileSendLink> Link,
                    const TFileSendSettings &Settings);

    void SetPaused(bool Value) { m_link->Paused = Value; }
    void SetResendWhilePaused(bool Value) { m_link->ResendWhilePaused = Value; }
    void SetResendInterval(qint32 Milliseconds) { m_link->ResendInterval = Milliseconds; }

protected:
    void Execute() override;

private:
    void post(WPARAM Code, LPARAM Value) const;
    // Sleeps ms in steps of at most 10 ms; false when the thread is to end.
    bool sleepFor(qint64 Ms) const;
    bool waitForConnection() const;
    bool hand(QByteArray Data, bool Resend = false);
    // The pause wait after a packet (re-sending the last packet when asked).
    bool pauseWait();
    void rateReport(qint64 &Start, qint64 &Bytes) const;
    void runText();
    void runBinary();
    bool running() const { return !Terminated() && !m_link->Closed(); }

    HWND m_wnd;
    std::shared_ptr<TFileSendLink> m_link;
    TFileSendSettings m_set;
};

// The pause directive of a command line: the milliseconds after "<!PAUSE=" up to "!>"
// (upper case compared); nothing when the line holds none or the number does not read.
bool ReadPauseDirective(const QByteArray &Line, qint32 *Ms);
