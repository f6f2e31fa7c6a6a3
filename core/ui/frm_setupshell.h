// The window both setup programs are built on: a settings tree on the left (`Set_VST`), one
// page per tree entry on the right (`PageControl1`, page 0 the General page), a toolbar above
// and a status bar below with the path of the file being edited. Editing happens in memory;
// the program's subclass keeps the entry list and the file format and answers the hooks
// below. The shell writes the file on Save, Save As, before another file is loaded and when
// the window closes (a subclass may write only after a change: SettingsChanged), and remembers
// the file in the store under the instance key.
//
// Also here: the single-instance start of a setup program (its lock server lives for the run),
// the steps of its start and end both programs share, and the signal hand-over that closes the
// window on SIGTERM/SIGINT/SIGHUP as the close button does.
// GUI thread only. The subclass owns its entries; the page control owns the pages.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TSimpleIPCServer;

struct TSetupShellConfig {
    QString Caption;        // window title, also of the message boxes
    QString RegValueName;   // store value that remembers the file
    QString DefaultFile;    // file used when none is remembered or it is gone
    QString HelpDir;        // "Help_Proxy": page "<exe dir>/Help_Proxy/index.html"
    QStringList Groups;     // root nodes; 0 is "General"
    bool ArrowKeys = true;  // down/up on a group node moves into / before it
    bool GuardHelp = true;  // "Help not available" when the browser cannot be started
    bool StatusCopy = true; // double-click on the status bar copies the path
};

class TSetupShell_Form : public QMainWindow {
    Q_OBJECT
public:
    explicit TSetupShell_Form(const TSetupShellConfig &config, QWidget *parent = nullptr);
    ~TSetupShell_Form() override;

    // Reads the remembered file name and the file; call once after the subclass is built.
    void FormCreate();
    void BuildSettingsTree();
    // Writes the current file; shows "error: write ini-file" and answers false on failure.
    bool WriteCurrentFile();

    QString SettingsFile() const { return m_file; }
    const TSetupShellConfig &ShellConfig() const { return m_cfg; }
    // The entry index of a tree item, -1 for a group node or none.
    int ItemEntry(const QTreeWidgetItem *item) const;
    QTreeWidgetItem *GroupItem(int group) const;
    QTreeWidgetItem *EntryItem(int index) const;
    // Focuses and selects the item and runs the click handler.
    void FocusItem(QTreeWidgetItem *item);

    QWidget *Top_Panel = nullptr;
    QToolButton *Add_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QToolButton *LoadFile_TB = nullptr;
    QToolButton *Save_TB = nullptr;
    QToolButton *SaveAs_TB = nullptr;
    QToolButton *Help_TB = nullptr;
    QToolButton *About_TB = nullptr;
    QToolButton *Exit_TB = nullptr;
    QTreeWidget *Set_VST = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *General_Page = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Status_Label = nullptr;

    static const QString OpenFilter;

    void Add_TBClick();
    void Del_TBClick();
    void LoadFile_TBClick();
    void Save_TBClick();
    void SaveAs_TBClick();
    void Help_TBClick();
    void About_TBClick();
    void Exit_TBClick();
    void StatusBar1DblClick();
    void Set_VSTClick();

protected:
    // ---- what the program answers ----
    virtual int EntryCount() const = 0;
    // Root node index (1..) the entry is shown under.
    virtual int EntryGroup(int index) const = 0;
    virtual QWidget *EntryPage(int index) const = 0;
    // Node and page text of the k-th entry (from 1) of a group.
    virtual QString EntryText(int group, int k) const = 0;
    // Frame into the record.
    virtual void StoreEntry(int index) = 0;
    // Record into its frame.
    virtual void BindEntry(int index) = 0;
    // Creates and appends an entry for the group of the focused node; answers its index.
    virtual int AddEntry(int group) = 0;
    // False after telling the user why the entry stays.
    virtual bool MayDelete(int index) = 0;
    virtual void DeleteEntry(int index) = 0;
    virtual void FreeEntries() = 0;
    virtual void ReadSettings(const QString &fileName) = 0;
    virtual bool WriteSettings(const QString &fileName, QString *error) = 0;
    // The General page shows the values read.
    virtual void ShowGeneralValues() = 0;
    // Whether the automatic writes (close, before Load) are due.
    virtual bool SettingsChanged() const { return true; }

    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

    void ShowStatus();
    void StoreFocused();

private:
    void FormShow();
    void showGeneralPage();
    void currentChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    TSetupShellConfig m_cfg;
    QString m_file;
    bool m_shown = false;
    bool m_closed = false;
    bool m_upKey = false;
    bool m_downKey = false;
    bool m_building = false;
};

// Asks for a file name to save to (the test hook of SetSaveDialogHook answers instead).
bool SelectSaveFileDlg(QWidget *parent, const QString &caption, const QString &startFile, const QString &filter,
                       QString *chosen);
// Asks for an existing file with a filter ("Text (*.ini)|*.ini|All (*.*)|*.*").
bool SelectOpenFileDlg(QWidget *parent, const QString &caption, const QString &startDir, const QString &filter,
                       QString *chosen);
// Test hook of both: save true for the save chooser; true with *chosen to confirm.
using TSaveDialogHook = std::function<bool(bool save, const QString &start, QString *chosen)>;
void SetSetupFileDialogHook(TSaveDialogHook hook);

// Single instance: starts the lock server lockId; answers 0, or -2 when another instance
// holds it (then no lock is kept). The lock lives until ReleaseSetupInstance.
qint32 AcquireSetupInstance(const QString &lockId);
void ReleaseSetupInstance();

// SIGTERM, SIGINT and SIGHUP close the window as its close button does (the application ends when
// no window is left); before a window exists they end the application.
void InstallCloseSignals(QWidget *window);
// The same hook with an action of the program's own instead (run on the GUI thread for each
// signal; an empty action goes back to closing the window of InstallCloseSignals).
void InstallCloseSignalAction(std::function<void()> action);

// The user's home folder with a closing slash ($HOME, else Qt's home path), below which the
// setup programs' default log folders lie.
QString SetupHomeDir();
// The start both setup programs share, once their profile is set: the window icon
// "<exe dir>Icons/<iconFile>", the single instance lockId (its answer is the instance number),
// then the configuration directory (made) and logDir (the global DefaultLogDir, not made: see
// SetupMakeLogDir). False when
// another instance runs: refusal goes through ShowStartupRefusal under caption (standard error
// always, the message box only where a user can answer it), and the program ends with 1.
bool BeginSetupProgram(const QString &iconFile, const QString &lockId, const QString &refusal, const QString &caption,
                       const QString &logDir);
// Makes the default log folder DefaultLogDir (owner-only, 0700) when settings with logging on
// name it (logPath, with or without its final "/") and it is missing; any other folder is the
// user's choice and left alone. A folder that cannot be made is reported on standard error.
void SetupMakeLogDir(bool logging, const QString &logPath);
// Reads the remembered file into the program's window (FormCreate) and shows it centred on
// the primary screen.
void ShowSetupMainForm(TSetupShell_Form *form);
// The end after the program's window is freed: About_Form and License_Form freed, the
// instance lock released.
void EndSetupProgram();
// A setup program's main block: the application and the shared units, the close signals
// (ending the application until start answers a window, then closing that window), start
// (nullptr: exit code 1), the event loop, end. Answers the exit code.
int RunSetupProgram(int &argc, char **argv, const std::function<TSetupShell_Form *()> &start,
                    const std::function<void()> &end);
