/*
 * Edits one log settings record, Props, through check boxes, spin boxes, a level box and two path
 * rows. Data runs both ways: the constructor connects the controls so that a change goes straight
 * into Props, and ShowLogProperties carries Props back into the controls. LoadFromIni and
 * SetLogProperties replace Props without touching the controls, so ShowLogProperties has to follow
 * before the user sees the new values. InitFrame comes before that, because it fills the level box
 * ShowLogProperties selects from. SaveToIni needs no collecting step, since Props already holds
 * what was edited.
 */
#include "core/ui/fr_logset.h"

#include "core/ui/frm_shared.h"
#include "core/regsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

// The constructor does not set this pointer; the creator of the frame assigns it, and the
// destructor clears it.
TLogSetting_Frame *LogSetting_Frame = nullptr;

namespace {

// Ends a path with exactly the slash it lacks: "/home/u" becomes "/home/u/", while "/home/u/" is
// returned as it is. An empty path stays empty, as a slash added to it would name the root
// directory.
QString withSlash(const QString &path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        return path + QLatin1Char('/');
    return path;
}

// A symbolic link to a directory counts as one; a regular file, a missing path and an empty text
// do not.
bool isExistingDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// A path row of parent, added to row: the panel with the shortened path, the edit shown in its
// place while the path is edited, the select button and the (checkable) edit button.
std::tuple<QWidget *, QLabel *, QLineEdit *, QToolButton *, QToolButton *>
makePathRow(QWidget *parent, QHBoxLayout *row, const char *panelName, const char *labelName, const char *editName,
            const char *selectName, const char *editButtonName)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(panelName));
    auto *pp = new QHBoxLayout(panel);
    pp->setContentsMargins(2, 0, 2, 0);
    auto *label = new QLabel(panel);
    label->setObjectName(QLatin1String(labelName));
    pp->addWidget(label);
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(editName));
    // Panel and edit share the row with the same stretch, and one of them is hidden at a time, so
    // the visible one takes the whole space. Hiding the edit explicitly keeps it hidden when the
    // parent is shown.
    edit->setVisible(false);
    QToolButton *select = NewToolButton(parent, selectName, QStringLiteral("..."), QStringLiteral("select path"));
    QToolButton *editButton = NewToolButton(parent, editButtonName, QStringLiteral("E"), QStringLiteral("edit path"));
    editButton->setCheckable(true);
    row->addWidget(panel, 1);
    row->addWidget(edit, 1);
    row->addWidget(select);
    row->addWidget(editButton);
    // The order must match the std::tie lists in the constructor. The two buttons have the same
    // type, so swapping them would still compile and connect the wrong actions.
    return {panel, label, edit, select, editButton};
}

// Asks for a directory starting at path; a choice becomes path and is shown in label and edit.
void selectPathDir(QWidget *parent, QString &path, QLabel *label, QLineEdit *edit)
{
    // The choice goes into a local first, so a cancelled dialog leaves path, label and edit as
    // they were.
    QString dir;
    if (!SelectDirectoryDlg(parent, QStringLiteral("select path"), path, &dir))
        return;
    path = dir;
    ShowShortPath(label, dir, TLogSetting_Frame::PathLabelWidth);
    // path refers to a field of Props, and this setText fires the textChanged handler that writes
    // the same field. Passing the local dir means the text is not read from the string being
    // assigned.
    edit->setText(dir);
}

QSpinBox *makeSpin(QWidget *parent, const char *name, int min, int max, int step)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // A new spin box holds 0, which setRange moves up to min when min is larger. The constructor
    // connects valueChanged only after all spin boxes exist, so this adjustment never reaches
    // Props.
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

QCheckBox *makeCheck(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

} // namespace

// Builds the controls and connects them last, so that nothing done during construction writes into
// Props. The level box stays empty here, and the spin and check boxes show their widget defaults
// until ShowLogProperties runs.
TLogSetting_Frame::TLogSetting_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LogSetting_Frame"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(1);

    // General settings.
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QGridLayout(Top_Panel);
    top->setContentsMargins(4, 4, 4, 4);
    auto *boxes = new QHBoxLayout;
    ShowLog_CB = makeCheck(Top_Panel, "ShowLog_CB", QStringLiteral("show Log-Window"));
    FilterAct_CB = makeCheck(Top_Panel, "FilterAct_CB", QStringLiteral("Filter active"));
    ZipFiles_CB = makeCheck(Top_Panel, "ZipFiles_CB", QStringLiteral("zip older Files"));
    boxes->addWidget(ShowLog_CB);
    boxes->addWidget(FilterAct_CB);
    boxes->addWidget(ZipFiles_CB);
    boxes->addStretch(1);
    top->addLayout(boxes, 0, 0, 1, 4);

    DiskSize_SpinEdit = makeSpin(Top_Panel, "DiskSize_SpinEdit", LogDiskSizeMin, LogDiskSizeMax, 100);
    top->addWidget(new QLabel(QStringLiteral("min. Disk-Size [MByte]"), Top_Panel), 1, 0);
    top->addWidget(DiskSize_SpinEdit, 1, 1);
    Level_ComboBox = new QComboBox(Top_Panel);
    Level_ComboBox->setObjectName(QStringLiteral("Level_ComboBox"));
    top->addWidget(new QLabel(QStringLiteral("Log-Level"), Top_Panel), 1, 2);
    top->addWidget(Level_ComboBox, 1, 3);
    Files_SpinEdit = makeSpin(Top_Panel, "Files_SpinEdit", LogNoOfFilesMin, LogNoOfFilesMax, 1);
    top->addWidget(new QLabel(QStringLiteral("max. No. of Files"), Top_Panel), 2, 0);
    top->addWidget(Files_SpinEdit, 2, 1);
    Oldest_SpinEdit = makeSpin(Top_Panel, "Oldest_SpinEdit", LogOldestFileMin, LogOldestFileMax, 1);
    top->addWidget(new QLabel(QStringLiteral("oldest File [days]"), Top_Panel), 2, 2);
    top->addWidget(Oldest_SpinEdit, 2, 3);

    top->addWidget(new QLabel(QStringLiteral("Log-File Path"), Top_Panel), 3, 0, 1, 4);
    auto *pathRow = new QHBoxLayout;
    // std::tie spreads the returned tuple over the five members of this row; the viewer path row
    // below is filled the same way.
    std::tie(Path_Panel, LogPath_Label, Path_Edit, LogPath_TB, EditPath_TB) =
        makePathRow(Top_Panel, pathRow, "Path_Panel", "LogPath_Label", "Path_Edit", "LogPath_TB", "EditPath_TB");
    top->addLayout(pathRow, 4, 0, 1, 4);
    main->addWidget(Top_Panel);

    // Entry settings.
    LogEntry_GB = new QGroupBox(QStringLiteral("Log-Entry"), this);
    LogEntry_GB->setObjectName(QStringLiteral("LogEntry_GB"));
    auto *eg = new QGridLayout(LogEntry_GB);
    LogString_CB = makeCheck(LogEntry_GB, "LogString_CB", QStringLiteral("ASCII"));
    LogHex_CB = makeCheck(LogEntry_GB, "LogHex_CB", QStringLiteral("binary"));
    DateTime_CB = makeCheck(LogEntry_GB, "DateTime_CB", QStringLiteral("Date+Time"));
    Color_CB = makeCheck(LogEntry_GB, "Color_CB", QStringLiteral("Color"));
    LogLen_SpinEdit = makeSpin(LogEntry_GB, "LogLen_SpinEdit", LogEntryLenMin, LogEntryLenMax, 1);
    NoOfLines_SpinEdit = makeSpin(LogEntry_GB, "NoOfLines_SpinEdit", LogNoOfEntriesMin, LogNoOfEntriesMax, 1000);
    eg->addWidget(LogString_CB, 0, 0);
    eg->addWidget(LogHex_CB, 0, 1);
    eg->addWidget(new QLabel(QStringLiteral("max. Chars"), LogEntry_GB), 0, 2);
    eg->addWidget(LogLen_SpinEdit, 0, 3);
    eg->addWidget(DateTime_CB, 1, 0);
    eg->addWidget(Color_CB, 1, 1);
    eg->addWidget(new QLabel(QStringLiteral("max. Lines"), LogEntry_GB), 1, 2);
    eg->addWidget(NoOfLines_SpinEdit, 1, 3);
    main->addWidget(LogEntry_GB);

    // Viewer settings.
    Mirvola_GB = new QGroupBox(QStringLiteral("Mirvola64 Path"), this);
    Mirvola_GB->setObjectName(QStringLiteral("Mirvola_GB"));
    auto *mg = new QHBoxLayout(Mirvola_GB);
    std::tie(Mirvola_Panel, MirvolaPath_Label, Mirvola_Edit, MirvolaPath_TB, EditMirvola_TB) =
        makePathRow(Mirvola_GB, mg, "Mirvola_Panel", "MirvolaPath_Label", "Mirvola_Edit", "MirvolaPath_TB",
                    "EditMirvola_TB");
    main->addWidget(Mirvola_GB);
    main->addStretch(1);

    // Every control writes its field on each change.
    connect(ShowLog_CB, &QCheckBox::toggled, this, [this](bool v) { Props.ShowLog = v; });
    connect(FilterAct_CB, &QCheckBox::toggled, this, [this](bool v) { Props.FilterAct = v; });
    connect(ZipFiles_CB, &QCheckBox::toggled, this, [this](bool v) { Props.ZipArchive = v; });
    connect(LogString_CB, &QCheckBox::toggled, this, [this](bool v) { Props.EntryStr = v; });
    connect(LogHex_CB, &QCheckBox::toggled, this, [this](bool v) { Props.EntryHex = v; });
    connect(DateTime_CB, &QCheckBox::toggled, this, [this](bool v) { Props.DateTime = v; });
    connect(Color_CB, &QCheckBox::toggled, this, [this](bool v) { Props.EntryColor = v; });
    connect(DiskSize_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Props.DiskSize = v; });
    connect(Files_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Props.NoOfFiles = v; });
    connect(Oldest_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Props.OldestFile = v; });
    connect(LogLen_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Props.EntryLen = v; });
    connect(NoOfLines_SpinEdit, &QSpinBox::valueChanged, this, [this](int v) { Props.NoOfEntries = v; });
    // Items count from 0 and stored levels from 1: choosing "Info", index 2, stores level 3. Index
    // -1 means that nothing is selected and is skipped, so clearing the selection does not
    // overwrite the level with 0.
    connect(Level_ComboBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            Props.LogLevel = static_cast<TLogLevel>(i + 1);
    });
    // textChanged also fires for setText, so typed text, a directory chosen in the dialog and a
    // path loaded by ShowLogProperties all reach Props through this one handler.
    connect(Path_Edit, &QLineEdit::textChanged, this, [this](const QString &t) { Props.LogPath = t; });
    connect(Mirvola_Edit, &QLineEdit::textChanged, this, [this](const QString &t) { Props.MirvolaPath = t; });
    connect(LogPath_TB, &QToolButton::clicked, this, [this] { LogPath_TBClick(); });
    connect(MirvolaPath_TB, &QToolButton::clicked, this, [this] { MirvolaPath_TBClick(); });
    // toggled is used instead of clicked because it also fires when InitFrame releases a pressed
    // button by setChecked, which then swaps panel and edit back.
    connect(EditPath_TB, &QToolButton::toggled, this, [this](bool down) { EditPath_TBClick(down); });
    connect(EditMirvola_TB, &QToolButton::toggled, this, [this](bool down) { EditMirvola_TBClick(down); });
}

// Clears the global pointer only when it names this frame, so destroying a second instance leaves
// the registered one reachable. The child widgets are deleted by their Qt parents.
TLogSetting_Frame::~TLogSetting_Frame()
{
    if (LogSetting_Frame == this)
        LogSetting_Frame = nullptr;
}

void TLogSetting_Frame::InitFrame()
{
    {
        // Adding items to an empty combo box makes the first one current. With signals blocked,
        // neither this nor the clearing is taken for a level chosen by the user.
        const QSignalBlocker block(Level_ComboBox);
        Level_ComboBox->clear();
        Level_ComboBox->addItems(
            {QStringLiteral("Error"), QStringLiteral("Warning"), QStringLiteral("Info"), QStringLiteral("Debug")});
        Level_ComboBox->setCurrentIndex(-1);
    }
    // Starts from a fresh record, so fields not named below get the defaults of TLogProperties and
    // nothing from an earlier use survives. The fields are set directly, and the value controls do
    // not follow until ShowLogProperties.
    Props = TLogProperties();
    Props.LogPath = withSlash(QDir::homePath());
    Props.LogLevel = lvInfo;
    Props.DiskSize = 1000;
    Props.NoOfFiles = 500;
    Props.OldestFile = 500;
    Props.ShowLog = false;
    Props.FilterAct = false;
    Props.ZipArchive = false;
    Props.EntryLen = 1000;
    Props.EntryHex = true;
    Props.EntryStr = true;
    Props.HexEntrySupport = false;
    Props.DateTime = false;
    Props.EntryColor = false;
    Props.NoOfEntries = 1000;
    TDisplayProperties d;
    d.ViewerGroup = true;
    d.ShowLogBox = true;
    d.FilterActBox = true;
    d.DateTimeBox = false;
    d.ColorBox = false;
    d.AsciiBox = false;
    d.HexBox = false;
    d.LogEntryGroup = false;
    SetDisplayProperties(d);
    // Has to come after Props is filled, because the viewer path is derived from it.
    BuildViewerFn();
    EditPath_TB->setChecked(false);
    EditMirvola_TB->setChecked(false);
    // setChecked emits toggled only on a change. When the buttons were already up, no handler has
    // run, so the visibility is set here as well.
    Path_Panel->setVisible(true);
    Path_Edit->setVisible(false);
    Mirvola_Panel->setVisible(true);
    Mirvola_Edit->setVisible(false);
}

bool TLogSetting_Frame::LoadFromIni(const QString &fileName)
{
    bool ok = true;
    // ReadLogIni returns a complete new record. The flag says what the running program supports,
    // so the value held before the load is carried over it.
    const bool hexSupport = Props.HexEntrySupport;
    // Props takes the returned record even when ok comes back false; the result only tells the
    // caller about it.
    Props = ReadLogIni(fileName, &ok);
    Props.HexEntrySupport = hexSupport;
    return ok;
}

bool TLogSetting_Frame::SaveToIni(const QString &fileName)
{
    return WriteLogIni(fileName, Props);
}

// The controls keep their old values until ShowLogProperties. A control changed in between writes
// its single field into the new record.
void TLogSetting_Frame::SetLogProperties(const TLogProperties &props)
{
    Props = props;
}

void TLogSetting_Frame::ShowLogProperties()
{
    if (!isExistingDir(Props.LogPath))
        Props.LogPath = DefaultLogDir;
    // Work on a copy: setting a control writes its (possibly clamped) value back into Props.
    const TLogProperties p = Props;
    ShowShortPath(LogPath_Label, p.LogPath, PathLabelWidth);
    Path_Edit->setText(p.LogPath);
    ShowShortPath(MirvolaPath_Label, p.MirvolaPath, PathLabelWidth);
    Mirvola_Edit->setText(p.MirvolaPath);
    // Level 3 selects index 2 and level 0 gives -1, no selection. With four items a level of 5
    // gives 4, which fails the test and also ends as -1, so an unknown level never selects a wrong
    // item.
    Level_ComboBox->setCurrentIndex(int(p.LogLevel) - 1 < Level_ComboBox->count() ? int(p.LogLevel) - 1 : -1);
    DiskSize_SpinEdit->setValue(p.DiskSize);
    Files_SpinEdit->setValue(p.NoOfFiles);
    Oldest_SpinEdit->setValue(p.OldestFile);
    LogLen_SpinEdit->setValue(p.EntryLen);
    NoOfLines_SpinEdit->setValue(p.NoOfEntries);
    ShowLog_CB->setChecked(p.ShowLog);
    FilterAct_CB->setChecked(p.FilterAct);
    ZipFiles_CB->setChecked(p.ZipArchive);
    LogString_CB->setChecked(p.EntryStr);
    LogHex_CB->setChecked(p.EntryHex);
    DateTime_CB->setChecked(p.DateTime);
    Color_CB->setChecked(p.EntryColor);
    // Only what a control shows is written back; the level 0 (no item) stays.
    Props.LogLevel = p.LogLevel;
    // Runs after the check boxes were loaded, because loading LogHex_CB can itself set EntryHex
    // through its handler. The boxes are only hidden here, so a later SetDisplayProperties may
    // show them again.
    if (!Props.HexEntrySupport) {
        LogHex_CB->setVisible(false);
        LogString_CB->setVisible(false);
        Props.EntryHex = false;
    }
    BuildViewerFn();
}

// Visibility only: a hidden control keeps its value and its field in Props. A box inside
// LogEntry_GB appears only if its own flag and LogEntryGroup are both set, so with the group off
// its spin boxes disappear too.
void TLogSetting_Frame::SetDisplayProperties(const TDisplayProperties &value)
{
    Display = value;
    Mirvola_GB->setVisible(value.ViewerGroup);
    ShowLog_CB->setVisible(value.ShowLogBox);
    FilterAct_CB->setVisible(value.FilterActBox);
    DateTime_CB->setVisible(value.DateTimeBox);
    Color_CB->setVisible(value.ColorBox);
    LogString_CB->setVisible(value.AsciiBox);
    LogHex_CB->setVisible(value.HexBox);
    LogEntry_GB->setVisible(value.LogEntryGroup);
    // With neither of the first two boxes shown the zip box takes the first place by itself
    // (the row's layout closes the gap).
}

void TLogSetting_Frame::BuildViewerFn()
{
    BuildViewerPath(Props);
}

// Editing or choosing the viewer directory changes MirvolaPath alone. The path of the executable
// follows when this method, ShowLogProperties or InitFrame rebuilds it, and of these only this one
// tells listeners.
void TLogSetting_Frame::UpdateViewer()
{
    BuildViewerFn();
    emit ViewerChanged();
}

// Adds the size hints of the three sections without asking whether they are shown, so a group
// hidden by SetDisplayProperties still counts.
int TLogSetting_Frame::PreferredHeight() const
{
    return Top_Panel->sizeHint().height() + LogEntry_GB->sizeHint().height() + Mirvola_GB->sizeHint().height() + 3;
}

void TLogSetting_Frame::LogPath_TBClick()
{
    selectPathDir(this, Props.LogPath, LogPath_Label, Path_Edit);
}

// The dialog starts at the present path. A choice updates Props, label and edit, but the
// executable path waits for the next BuildViewerFn.
void TLogSetting_Frame::MirvolaPath_TBClick()
{
    selectPathDir(this, Props.MirvolaPath, MirvolaPath_Label, Mirvola_Edit);
}

// Nothing has to be stored when the button is released, since Path_Edit wrote LogPath on each
// change of its text.
void TLogSetting_Frame::EditPath_TBClick(bool down)
{
    Path_Panel->setVisible(!down);
    Path_Edit->setVisible(down);
}

void TLogSetting_Frame::EditMirvola_TBClick(bool down)
{
    Mirvola_Panel->setVisible(!down);
    Mirvola_Edit->setVisible(down);
}
