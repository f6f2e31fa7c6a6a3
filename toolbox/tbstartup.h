// The toolbox's start and end: the single instance 0 ("Karvento_ZelToolbox_0"), root rights,
// the per-instance names, the log window and the forms in their order.
//
// ToolboxStart probes the lock, reads "-M" (any case, anywhere, exactly), builds the names and
// refuses a second instance ("An instance of Zel-Toolbox is already running!"), a failed probe
// ("Zel-Toolbox start - General Error!") and a start without root rights ("This application
// requires root privileges - start with sudo!"; "Error : ..." for a user id without an entry)
// through ShowStartupRefusal (standard error always, the box where a user can answer it); the
// caller then ends with 1. A refused start creates no window, no lock, no directory and reads
// or writes no file. Only then the configuration directory with "PreProcessors/" and "Log_0/"
// is made, the log window ("Zel-Toolbox Log") and the main window are created; a failure there
// (an unreadable settings file) is refused with "Zel-Toolbox - general error". ToolboxEnd frees
// the forms, then the log window. GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zeltoolbox {

class TZelmora_MainForm;

// The toolbox runs as instance 0 only: its lock and every per-instance name end in 0.
constexpr qint32 ToolboxInstance = 0;

// The per-instance names the start builds from GetConfigDir() (ConfigDir, IniFileName and
// PreProcListFileName are the shared names of core; the mail account file is MailAccountFile()).
struct TToolboxFiles {
    QString PingFileName;
    QString RulesFileName;
    QString PreProcDir;
    QString SearchFileName;
    QString LogDir;
};

// What the start found, handed to the main window, which keeps it.
struct TToolboxStartState {
    // -1 while the test has not finished or failed; -2 another toolbox runs; 0 this one may run.
    qint32 InstanceNo = -1;
    bool StartMinimized = false;
    bool RootUser = false;
    TToolboxFiles Files;
};

QString ToolboxLockId();
// True when an argument is "-M" in any letter case.
bool HasMinimizeOption(const QStringList &Args);
// Builds every per-instance name from GetConfigDir() and sets the shared names of core (no
// directory is made).
TToolboxFiles BuildFileNames();
// Makes ConfigDir, PreProcDir and LogDir; false (on standard error) when one cannot be made.
bool MakeDirectories(const TToolboxFiles &Files);

// The start; nullptr after a refusal (exit code 1). Args are the command-line arguments
// without the program name.
TZelmora_MainForm *ToolboxStart(const QStringList &Args);
void ToolboxEnd();
// The root test of the start (replaceable for tests): 0 root, 1 another user, 2 no entry.
void SetRootCheckOverride(qint32 (*check)());

} // namespace zeltoolbox
