/*
 * Edits a sniffer settings file through the shared setup window: the overrides here let
 * TSetupShell_Form read, show, compare and write it. ReadSettings loads the values and makes one
 * page per filter, then ShowGeneralValues fills the General page and takes the text that later
 * tells whether anything changed. CurrentSettings gathers the values back from Settings, the log
 * frame and the filter records, and both WriteSettings and SettingsChanged build on it. While the
 * window is open the filters live in FilterList, and Settings.Filters stays empty. SniffSetupStart
 * and SniffSetupEnd create and free the window around the program's run.
 */
#include "setup/sniff/main.h"

#include "core/datadefs.h"
#include "core/ipcbinding.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_logset.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_license.h"
#include "core/ui/frm_shared.h"
#include "setup/sniff/fr_settings.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace sniffsetup {

const QString SniffSetupRefusal = QStringLiteral("Zel-Sniffer-Setup could not be started - instance already running!");

namespace {
// The program's window between the start and the end (nullptr once it is freed).
TMain_Form *g_mainForm = nullptr;

const QString sCaption = QStringLiteral("Setup Zel-Sniffer");

TSetupShellConfig shellConfig()
{
    TSetupShellConfig c;
    c.Caption = sCaption;
    c.RegValueName = QStringLiteral("ZelSniff_IniSetup");
    c.DefaultFile = SniffSetupDefaultFile();
    c.HelpDir = QStringLiteral("Help_Sniff");
    // The position is the group number: the filters are group 1, which EntryGroup answers for
    // them.
    c.Groups = {QStringLiteral("General"), QStringLiteral("Zel-Sniff Filters")};
    c.ArrowKeys = false;
    c.GuardHelp = false;
    c.StatusCopy = false;
    return c;
}
} // namespace

QString SniffSetupLockId()
{
    return QStringLiteral("Karvento_zelsniff_0");
}
QString SniffSetupDefaultFile()
{
    return GetConfigDir() + QStringLiteral("zelsniffset_0.ini");
}
QString SniffSetupDefaultLogDir()
{
    return SetupHomeDir() + QStringLiteral("Karvento/ZelSniff/Log/");
}

// One value per line, the number of filters before the filters themselves. A TCP filter to port 80
// from and to any address with IPC on gives "2/0/0/80/0/1/0". A new setting has to be added here
// too, or SettingsChanged will not notice it.
QString SniffStateText(const TSniffSettings &s)
{
    QStringList t;
    const TLogProperties &p = s.Log;
    t << p.LogPath << QString::number(p.LogLevel) << QString::number(p.DiskSize) << QString::number(p.NoOfFiles)
      << QString::number(p.OldestFile) << QString::number(p.ZipArchive) << QString::number(s.AdapterIp)
      << QString::number(s.DumpFrame) << QString::number(s.Logging) << QString::number(s.AddLf)
      << QString::number(s.Filters.size());
    for (const TSniffFilterSettings &f : s.Filters)
        t << QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
                 .arg(f.Protocol)
                 .arg(f.DestIp)
                 .arg(f.SrcIp)
                 .arg(f.DestPort)
                 .arg(f.SrcPort)
                 .arg(f.Ipc)
                 .arg(f.IpFrame);
    return t.join(QLatin1Char('\n'));
}

TMain_Form::TMain_Form(QWidget *parent) : TSetupShell_Form(shellConfig(), parent)
{
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto *gl = new QVBoxLayout(General_Page);
    gl->setContentsMargins(4, 4, 4, 4);
    gl->setSpacing(5);
    Sniff_Panel = new QWidget(General_Page);
    Sniff_Panel->setObjectName(QStringLiteral("Sniff_Panel"));
    auto *sl = new QGridLayout(Sniff_Panel);
    sl->setContentsMargins(0, 0, 0, 0);
    AdapterIp_Frame = new TMod_IpAddr_Port_Frame(Sniff_Panel);
    AdapterIp_Frame->setObjectName(QStringLiteral("AdapterIp_Frame"));
    // The adapter is an address without a port, so the shared frame's port field is hidden.
    AdapterIp_Frame->Port_Edit->setVisible(false);
    Dump_CB = new QCheckBox(QStringLiteral("dump IP-Frames"), Sniff_Panel);
    Dump_CB->setObjectName(QStringLiteral("Dump_CB"));
    Log_CB = new QCheckBox(QStringLiteral("activate Logger"), Sniff_Panel);
    Log_CB->setObjectName(QStringLiteral("Log_CB"));
    LF_CB = new QCheckBox(QStringLiteral("add LF"), Sniff_Panel);
    LF_CB->setObjectName(QStringLiteral("LF_CB"));
    sl->addWidget(new QLabel(QStringLiteral("Adapter"), Sniff_Panel), 0, 0);
    sl->addWidget(AdapterIp_Frame, 0, 1, 1, 3);
    sl->addWidget(Dump_CB, 1, 0);
    sl->addWidget(Log_CB, 1, 1);
    sl->addWidget(LF_CB, 1, 2);
    gl->addWidget(Sniff_Panel);
    LogSet_Frame = new TLogSetting_Frame(General_Page);
    LogSet_Frame->setObjectName(QStringLiteral("LogSet_Frame"));
    LogSet_Frame->InitFrame();
    // The log frame is shared with programs that display a log; this one only sets the log file
    // up, so the display options are switched off.
    TDisplayProperties none;
    none.ViewerGroup = none.ShowLogBox = none.FilterActBox = none.DateTimeBox = false;
    none.ColorBox = none.AsciiBox = none.HexBox = none.LogEntryGroup = false;
    LogSet_Frame->SetDisplayProperties(none);
    gl->addWidget(LogSet_Frame);
    gl->addStretch(1);

    connect(Dump_CB, &QCheckBox::toggled, this, &TMain_Form::Dump_CBChange);
    connect(Log_CB, &QCheckBox::toggled, this, &TMain_Form::Log_CBChange);
    connect(LF_CB, &QCheckBox::toggled, this, &TMain_Form::LF_CBChange);
    // The window cannot be resized: 630 wide, and at least 380 high or as high as the contents ask
    // for.
    setFixedSize(630, qMax(380, sizeHint().height()));
}

// The filters are freed here, while FilterList still exists; once the base destructor runs, a call
// of FreeEntries would no longer reach this class.
TMain_Form::~TMain_Form()
{
    FreeEntries();
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

// The tab starts hidden and without a title. The record belongs to FilterList and the frame to its
// page. index is fixed here (tab 1 gives 0) and is not renumbered when another filter is deleted.
TZelSniffFltSetup *TMain_Form::CreateFilter()
{
    auto *f = new TZelSniffFltSetup;
    auto *page = new QWidget(PageControl1);
    f->tabSheet = page;
    const int idx = PageControl1->addTab(page, QString());
    PageControl1->setTabVisible(idx, false);
    f->index = idx - 1;
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    f->frame = new TSettings_Frame(page);
    pl->addWidget(f->frame);
    FilterList.append(f);
    // Shows the default values; ReadSettings calls SetEntry again once it has put the read values
    // into the record.
    f->frame->SetEntry(f, int(FilterList.size()));
    return f;
}

QWidget *TMain_Form::EntryPage(int index) const
{
    return FilterList.at(index)->tabSheet;
}

QString TMain_Form::EntryText(int, int k) const
{
    return QStringLiteral("Filter_") + QString::number(k);
}

void TMain_Form::StoreEntry(int index)
{
    TZelSniffFltSetup *f = FilterList.at(index);
    f->frame->GetEntry(f);
}

// List positions count from 0, the number in the IPC id from 1.
void TMain_Form::BindEntry(int index)
{
    TZelSniffFltSetup *f = FilterList.at(index);
    f->frame->SetEntry(f, index + 1);
}

// CreateFilter appends, so the new filter is the last one: with three filters afterwards the
// answer is 2.
int TMain_Form::AddEntry(int)
{
    CreateFilter();
    return int(FilterList.size()) - 1;
}

// One filter has to remain, so the last one is refused with a message.
bool TMain_Form::MayDelete(int)
{
    if (FilterList.size() < 2) {
        ShowAppMessageBox(QStringLiteral("selected item cannot be deleted"), sCaption, mtInformation);
        return false;
    }
    return true;
}

// removeTab takes the page out of the tab widget without deleting it, so it is deleted here,
// together with its frame. The record goes last because the frame holds a pointer to it. f must
// already be out of FilterList.
void TMain_Form::freeFilter(TZelSniffFltSetup *f)
{
    const int tab = PageControl1->indexOf(f->tabSheet);
    if (tab >= 0)
        PageControl1->removeTab(tab);
    delete f->tabSheet;
    delete f;
}

// The filters behind the deleted one move up, so their IPC ids change: number 3 becomes number 2.
// SetEntry shows the record again, so addresses typed into a frame survive this only once GetEntry
// has stored them.
void TMain_Form::DeleteEntry(int index)
{
    freeFilter(FilterList.takeAt(index));
    for (int i = 0; i < FilterList.size(); ++i)
        FilterList[i]->frame->SetEntry(FilterList[i], i + 1);
}

void TMain_Form::FreeEntries()
{
    while (!FilterList.isEmpty())
        freeFilter(FilterList.takeLast());
}

// Adds pages to those already there, so the filters of an earlier file have to be freed with
// FreeEntries first.
void TMain_Form::ReadSettings(const QString &fileName)
{
    QString err;
    LoadSniffSettings(fileName, Settings, TSniffSettingsUser::Sniffer, &err);
    // Every value is kept as read, also one the frames cannot show (a protocol beyond UDP, a
    // port beyond 65535, a log folder not made yet): only what the user changes is replaced.
    m_asRead = Settings;
    m_readFile = fileName;
    for (const TSniffFilterSettings &s : Settings.Filters) {
        TZelSniffFltSetup *f = CreateFilter();
        f->Settings = s;
        // Shown a second time because CreateFilter showed the defaults; without it GetEntry would
        // compare with the wrong base.
        f->frame->SetEntry(f, int(FilterList.size()));
    }
    // From here on FilterList holds the filters. The copy in m_asRead keeps them for the
    // comparison when writing.
    Settings.Filters.clear();
    // An empty text makes SettingsChanged answer true until ShowGeneralValues has taken the new
    // one.
    m_readState.clear();
}

// Not const, because GetEntry stores the edits of each frame in its record on the way. Settings
// itself is not changed: the log edits go into the copy only, so they are worked out afresh at
// each call.
TSniffSettings TMain_Form::CurrentSettings()
{
    TSniffSettings s = Settings;
    // The log values the user changed in the frame; the others as read.
    const TLogProperties &now = LogSet_Frame->Props;
    TLogProperties &p = s.Log;
    // Compared with what the frame showed, not with what was read: an empty path is shown as the
    // home directory and still stays empty unless the user picks another folder.
    TakeChanged(p.LogPath, now.LogPath, m_logShown.LogPath);
    TakeChanged(p.LogLevel, now.LogLevel, m_logShown.LogLevel);
    TakeChanged(p.DiskSize, now.DiskSize, m_logShown.DiskSize);
    TakeChanged(p.NoOfFiles, now.NoOfFiles, m_logShown.NoOfFiles);
    TakeChanged(p.OldestFile, now.OldestFile, m_logShown.OldestFile);
    TakeChanged(p.ZipArchive, now.ZipArchive, m_logShown.ZipArchive);
    s.EntryAct = Settings.EntryAct;
    s.Filters.clear();
    for (TZelSniffFltSetup *f : FilterList) {
        f->frame->GetEntry(f);
        s.Filters.append(f->Settings);
    }
    s.NoOfFilters = qint32(s.Filters.size());
    return s;
}

// On failure nothing is noted as written, so the values still count as changed and can be saved
// again.
bool TMain_Form::WriteSettings(const QString &fileName, QString *error)
{
    const TSniffSettings s = CurrentSettings();
    // Compared with the values read only in the file they were read from.
    if (!SaveSniffSettings(fileName, s, error, fileName == m_readFile ? &m_asRead : nullptr))
        return false;
    // The log directory is made only after the file was saved, and it is given the path that was
    // written.
    SetupMakeLogDir(s.Logging != 0, s.Log.LogPath);
    m_asRead = s;
    m_readFile = fileName;
    // Saving a copy under another name leaves the text for SettingsFile() alone, so changes not
    // yet in that file are still reported.
    if (fileName == SettingsFile())
        m_readState = SniffStateText(s);
    return true;
}

// A file that does not exist counts as changed, so that it gets written. The const_cast is needed
// because CurrentSettings stores the frames' edits in the records.
bool TMain_Form::SettingsChanged() const
{
    if (!QFileInfo(SettingsFile()).isFile() || m_readState.isEmpty())
        return true;
    return SniffStateText(const_cast<TMain_Form *>(this)->CurrentSettings()) != m_readState;
}

void TMain_Form::ShowGeneralValues()
{
    AdapterIp_Frame->SetIpAddr(SniffNumToIp(Settings.AdapterIp));
    AdapterIp_Frame->SetEditsEnabled(false);
    {
        // Without the blockers the slots would write the shown state back: a DumpFrame of 5 in the
        // file would become 1 just by being shown.
        const QSignalBlocker b1(Dump_CB), b2(Log_CB), b3(LF_CB);
        Dump_CB->setChecked(Settings.DumpFrame != 0);
        Log_CB->setChecked(Settings.Logging != 0);
        LF_CB->setChecked(Settings.AddLf);
    }
    // An empty log path is the home directory to the sniffer; the frame shows a folder that
    // does not exist yet as its default. Either is only shown: the value read stays.
    TLogProperties shown = Settings.Log;
    if (shown.LogPath.isEmpty())
        shown.LogPath = SetupHomeDir();
    LogSet_Frame->SetLogProperties(shown);
    LogSet_Frame->ShowLogProperties();
    // Taken after the frame has shown the values, so its own replacements are part of the base and
    // not seen as edits.
    m_logShown = LogSet_Frame->Props;
    // Log_CBChange did not run because of the blocker, so the frame is enabled or disabled here.
    LogSet_Frame->setEnabled(Settings.Logging != 0);
    // Has to come last: CurrentSettings needs m_logShown. The text is built the same way as in
    // SettingsChanged, so both are equal until the user changes something.
    m_readState = SniffStateText(CurrentSettings());
}

void TMain_Form::Dump_CBChange()
{
    Settings.DumpFrame = Dump_CB->isChecked() ? 1 : 0;
}

void TMain_Form::Log_CBChange()
{
    Settings.Logging = Log_CB->isChecked() ? 1 : 0;
    LogSet_Frame->setEnabled(Log_CB->isChecked());
}

void TMain_Form::LF_CBChange()
{
    Settings.AddLf = LF_CB->isChecked();
}

// ---- start and end ---------------------------------------------------------------------------

TMain_Form *SniffSetupStart()
{
    LoadIpcLibrary();
    SetProgramProfile(profiles::SniffSetup());
    if (!BeginSetupProgram(QStringLiteral("ZelSniff_Setup.ico"), SniffSetupLockId(), SniffSetupRefusal, sCaption,
                           SniffSetupDefaultLogDir()))
        return nullptr;

    g_mainForm = new TMain_Form;
    if (!License_Form)
        License_Form = new TLicense_Form;
    if (!About_Form)
        About_Form = new TAbout_Form;
    ShowSetupMainForm(g_mainForm);
    return g_mainForm;
}

// Runs in the reverse order of the start: the window goes first, while the program's set-up and
// the IPC library are still there. Deleting a null window is harmless when the start was refused.
void SniffSetupEnd()
{
    delete g_mainForm;
    g_mainForm = nullptr;
    EndSetupProgram();
    UnloadIpcLibrary();
}

} // namespace sniffsetup
