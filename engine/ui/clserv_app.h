// The application object and the start-up messages of the server and the client program.
// TClSvrApplication logs an exception that reaches the event loop, prints it to standard error
// and shows it as "General Error : <text>" with the main window's caption (not on the
// offscreen or minimal platform or without a screen, where nobody could answer the box:
// MessageBoxAnswerable); the program goes on. A refused start goes through ShowStartupRefusal
// (core/ui/startuprefusal.h) with the profile's program name as caption. The update launcher
// of the server and the client is made here as well. GUI thread.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

class TClSvrMainForm;

class TClSvrApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const QString &what);
    bool m_reporting = false;
};

// The neutral names every GUI program of the suite uses (the rack too).
using TZelApplication = TClSvrApplication;

// Creates the program's update launcher (AppDownloader) once: application "Zelmora", the
// update descriptor on the maker's host, the file version, the main window Wnd, set-up and
// auto-start on, flags 0, the updater "zelupd" beside the executable, no version hint.
void CreateClSvrUpdateLauncher(qint32 Wnd);
inline void CreateUpdateLauncher(qint32 Wnd)
{
    CreateClSvrUpdateLauncher(Wnd);
}

// The run of the program's main window: makes the log window, the wait form and the window
// (MakeForm), then Made (what the program adds to the window). A window that did not get its
// instance lock is refused with the "instance already running" message (exit code 1); else
// SIGTERM, SIGINT and SIGHUP close it as its close button does and the event loop runs. An exception
// meanwhile is shown as "<program>: general error" (exit code 1). Then BeforeFree, and the
// window, the wait form and the log window are freed in that order (the log window writes
// what is still queued). Returns the exit code.
int RunClSvrMainWindow(QApplication &App, const std::function<TClSvrMainForm *()> &MakeForm,
                       const std::function<void(TClSvrMainForm *)> &Made = {},
                       const std::function<void()> &BeforeFree = {});
