// The small borderless "please wait" window a program shows over its main window while a long
// operation runs on the GUI thread. It disables the window it covers, shows a text and
// optionally a progress bar, takes progress values from the window message
// ProgramProfile().MsgWait (wParam 0..100), and while doing so repaints the covered window
// and lets the application process its pending events at most every 500 ms. It stays up and
// enabled until its owner closes it (Escape does nothing; the covered window, even its parent,
// is disabled without it).
#pragma once

#include "platform/winmsg.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

class TWait_Form : public QDialog {
    Q_OBJECT
public:
    explicit TWait_Form(QWidget *parent = nullptr);
    ~TWait_Form() override;

    // The handle the progress message is posted to.
    HWND Handle() const { return m_winHandle.Handle(); }
    // The progress message's handler: repaint and event processing at most every 500 ms,
    // then the gauge (when visible) takes wparam.
    void WaitMessage(WPARAM wparam, LPARAM lparam);

    quint64 LastRepaint = 0;   // tick (ms) of the last repaint
    QPointer<QWidget> Control; // the window the form covers
    qint32 Mode = 0;           // 0 progress bar and text, 1 text only, 2 output-level text

    // Millisecond tick; replaceable (tests).
    std::function<quint64()> Tick;
    // Counts the repaints of the covered window (tests read it).
    int RepaintCount = 0;

    QFrame *Wait_Panel = nullptr;
    QLabel *Info_Label = nullptr;
    QFrame *Shape1 = nullptr;
    QProgressBar *Wait_Gauge = nullptr;
    QTimer *Wait_Timer = nullptr;

    static constexpr int ClientWidth = 270;
    static constexpr int ClientHeight = 81;

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool event(QEvent *e) override;

private:
    void repaintControl();
    TWindowHandle m_winHandle{this};
};

// The program's wait form.
extern TWait_Form *Wait_Form;
