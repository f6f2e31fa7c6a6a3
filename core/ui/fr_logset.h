// The log settings frame: edits the log properties of a program instance and reads and writes
// them in the per-instance log INI "log_<n>.ini" (section "General"). The log window creates
// the program's one frame (global LogSetting_Frame) and loads the INI through it; the settings
// dialog hosts the same frame on one of its pages. The frame also builds the path of the
// external log viewer (MirvolaExe).
#pragma once

#include "core/datadefs_log.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

class TLogSetting_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TLogSetting_Frame(QWidget *parent = nullptr);
    ~TLogSetting_Frame() override;

    // Level box filled; Props the frame defaults (LogPath the home directory, NoOfEntries 1000
    // ...); Display: viewer group, show-log and filter boxes shown; viewer path built; both
    // edit toggles released and both path panels shown.
    void InitFrame();
    // Props from / to the section "General" of fileName; a missing file reads as all
    // defaults. SaveToIni answers false when the file could not be written.
    bool LoadFromIni(const QString &fileName);
    bool SaveToIni(const QString &fileName);
    void SetLogProperties(const TLogProperties &props);
    // Props into the controls (a LogPath that is no existing directory becomes DefaultLogDir;
    // without HexEntrySupport the two entry-form boxes are hidden and EntryHex is cleared).
    void ShowLogProperties();
    void SetDisplayProperties(const TDisplayProperties &value);
    // MirvolaExe := MirvolaPath + "mirvola64" when MirvolaPath is an existing directory (a
    // final "/" is added to it), else empty.
    void BuildViewerFn();
    // BuildViewerFn, then ViewerChanged (the log window updates its viewer button).
    void UpdateViewer();
    int PreferredHeight() const;

    TLogProperties Props;
    TDisplayProperties Display;

    QWidget *Top_Panel = nullptr;
    QCheckBox *ShowLog_CB = nullptr;
    QSpinBox *DiskSize_SpinEdit = nullptr;
    QWidget *Path_Panel = nullptr;
    QLabel *LogPath_Label = nullptr;
    QToolButton *LogPath_TB = nullptr;
    QToolButton *EditPath_TB = nullptr;
    QLineEdit *Path_Edit = nullptr;
    QComboBox *Level_ComboBox = nullptr;
    QCheckBox *FilterAct_CB = nullptr;
    QSpinBox *Files_SpinEdit = nullptr;
    QSpinBox *Oldest_SpinEdit = nullptr;
    QCheckBox *ZipFiles_CB = nullptr;
    QGroupBox *LogEntry_GB = nullptr;
    QCheckBox *LogString_CB = nullptr;
    QCheckBox *LogHex_CB = nullptr;
    QSpinBox *LogLen_SpinEdit = nullptr;
    QCheckBox *DateTime_CB = nullptr;
    QCheckBox *Color_CB = nullptr;
    QSpinBox *NoOfLines_SpinEdit = nullptr;
    QGroupBox *Mirvola_GB = nullptr;
    QWidget *Mirvola_Panel = nullptr;
    QLabel *MirvolaPath_Label = nullptr;
    QToolButton *MirvolaPath_TB = nullptr;
    QToolButton *EditMirvola_TB = nullptr;
    QLineEdit *Mirvola_Edit = nullptr;

    // Width the path labels are shortened to.
    static constexpr int PathLabelWidth = 400;

signals:
    // The viewer path was built anew (UpdateViewer).
    void ViewerChanged();

private:
    void LogPath_TBClick();
    void MirvolaPath_TBClick();
    void EditPath_TBClick(bool down);
    void EditMirvola_TBClick(bool down);
};

// The program's one log settings frame, owned by the log window.
extern TLogSetting_Frame *LogSetting_Frame;
