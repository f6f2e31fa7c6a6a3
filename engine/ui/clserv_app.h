// The application object and the start-up messages of the server and the client program.
// TClSvrApplication logs an exception that reaches the event loop, prints it to standard error
// and shows it as "General Error : <text>" with the main window's caption (not on the
// offscreen or minimal platform, where nobody could answer the box); the program goes on.
// ShowClSvrStartupMessage prints a start-up message to standard error and shows it in the
// message box under the same condition, with the profile's program name. The update
// launcher of the server and the client is made the same way. GUI thread.
#pragma once

#include <QApplication>
#include <QString>

class TClSvrApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const QString &what);
    bool m_reporting = false;
};

// Creates the program's update launcher (AppDownloader) once: application "Zelmora", the
// update descriptor on the maker's host, the file version, the main window Wnd, set-up and
// auto-start on, flags 0, the updater "zelupd" beside the executable, no version hint.
void CreateClSvrUpdateLauncher(qint32 Wnd);

// True on a platform where a message box can be seen and answered.
bool ClSvrCanShowBoxes();
void ShowClSvrStartupMessage(const QString &Text);
