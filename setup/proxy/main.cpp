/*
 * Runs the main window of the proxy setup program: it keeps the list of receiver and sender
 * records, gives each a hidden tab page and answers the shell form's questions about them by
 * index. LoadProxyIni creates records through CreateProxyEntry; BindEntry builds a record's frames
 * on first display and fills them, and StoreEntry or WriteSettings copies them back before
 * SaveProxyIni writes the list. A null Frame marks a record that was never shown and is itself up
 * to date. ProxySetupStart and ProxySetupEnd open and close the program around the window.
 */
#include "setup/proxy/main.h"

#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_httpset.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_logset.h"
#include "core/ui/fr_serialsetup.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_license.h"
#include "core/ui/frm_shared.h"
#include "setup/proxy/fr_httpclientset.h"
#include "setup/proxy/fr_settings.h"
#include "setup/proxy/proxyini.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace proxysetup {

const QString ProxySetupRefusal = QStringLiteral("Zel-Proxy-Setup could not be started - instance already running!");

namespace {
// The program's window between the start and the end (nullptr once it is freed).
TMain_Form *g_mainForm = nullptr;

const QString sCaption = QStringLiteral("Setup Zel-Proxy");

TSetupShellConfig shellConfig()
{
    TSetupShellConfig c;
    c.Caption = sCaption;
    c.RegValueName = QStringLiteral("ZelProxy_IniSetup");
    c.DefaultFile = ProxySetupDefaultFile();
    c.HelpDir = QStringLiteral("Help_Proxy");
    // The position is the group number used elsewhere: EntryGroup returns 1 for receivers and 2
    // for senders, and AddEntry and EntryText test for 1. Reordering the titles would put entries
    // under the wrong heading.
    c.Groups = {QStringLiteral("General"), QStringLiteral("Receivers"), QStringLiteral("Senders")};
    c.ArrowKeys = true;
    c.GuardHelp = true;
    c.StatusCopy = true;
    return c;
}
} // namespace

QString ProxySetupLockId()
{
    return QStringLiteral("Karvento_ipc_zelproxysetup_0");
}

QString ProxySetupDefaultFile()
{
    // No separator is inserted, so GetConfigDir has to return a path that ends with one.
    return GetConfigDir() + QStringLiteral("zelproxyset_0.ini");
}

TMain_Form::TMain_Form(QWidget *parent) : TSetupShell_Form(shellConfig(), parent)
{
    setFixedWidth(650);
    resize(650, 600);

    auto *gl = new QVBoxLayout(General_Page);
    gl->setContentsMargins(4, 4, 4, 4);
    ActLog_CB = new QCheckBox(QStringLiteral("activate Logger"), General_Page);
    ActLog_CB->setObjectName(QStringLiteral("ActLog_CB"));
    gl->addWidget(ActLog_CB);
    LogSet_Frame = new TLogSetting_Frame(General_Page);
    LogSet_Frame->setObjectName(QStringLiteral("LogSet_Frame"));
    LogSet_Frame->InitFrame();
    TDisplayProperties none;
    none.ViewerGroup = none.ShowLogBox = none.FilterActBox = none.DateTimeBox = false;
    none.ColorBox = none.AsciiBox = none.HexBox = none.LogEntryGroup = false;
    LogSet_Frame->SetDisplayProperties(none);
    gl->addWidget(LogSet_Frame);
    gl->addSpacing(20);
    Control_GB = new QGroupBox(QStringLiteral("Remote Monitoring [UDP-Server]"), General_Page);
    Control_GB->setObjectName(QStringLiteral("Control_GB"));
    auto *cl = new QHBoxLayout(Control_GB);
    CtrlAct_CB = new QCheckBox(QStringLiteral("Active"), Control_GB);
    CtrlAct_CB->setObjectName(QStringLiteral("CtrlAct_CB"));
    ControlIpPort_Frame = new TMod_IpAddr_Port_Frame(Control_GB);
    ControlIpPort_Frame->setObjectName(QStringLiteral("ControlIpPort_Frame"));
    cl->addWidget(CtrlAct_CB);
    cl->addWidget(new QLabel(QStringLiteral("IP-Addr / Port"), Control_GB));
    cl->addWidget(ControlIpPort_Frame, 1);
    gl->addWidget(Control_GB);
    gl->addStretch(1);

    connect(ActLog_CB, &QCheckBox::toggled, this, &TMain_Form::ActLog_CBChange);
    connect(CtrlAct_CB, &QCheckBox::toggled, this, &TMain_Form::CtrlAct_CBChange);
}

TMain_Form::~TMain_Form()
{
    // Done here rather than left to the widget tree, because the records belong to no widget and
    // freeEntry still needs PageControl1.
    FreeEntries();
    // Keeps ProxySetupEnd from deleting the window a second time if it was freed elsewhere.
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

TProxySettings *TMain_Form::CreateProxyEntry(bool sender)
{
    // The page only: its frames are built when the entry is first shown (ensureFrames), so a
    // file with thousands of entries opens at once.
    auto *e = new TProxySettings;
    e->bSender = sender;
    auto *page = new QWidget(PageControl1);
    e->TabSheet = page;
    e->iPageIdx = PageControl1->addTab(page, QString());
    PageControl1->setTabVisible(e->iPageIdx, false);

    // Each entry takes two numbers from one counter, for IpPort and BindPort. With the counter at
    // 0, a receiver gets 12345 and 50001, and a sender made next gets 54322 and 50003.
    const qint32 p = m_portCounter++;
    const qint32 q = m_portCounter++;
    e->Protocol = protUdp;
    e->IpAddr = QStringLiteral("127.0.0.1");
    e->IpPort = sender ? 54320 + p : 12345 + p;
    e->bIpServer = !sender;
    e->Duplex = e->bBind = e->bMcast = false;
    e->BindIp = QStringLiteral("127.0.0.1");
    e->BindPort = 50000 + q;
    e->McastIp = UnpackIpAddr(PackIpAddr(QStringLiteral("224.0.0.1")) + m_mcastCounter++);
    e->IpcId = QStringLiteral("ZelProxy_") + QString::number(m_ipcCounter++);
    e->iIpcTime = 5;
    e->bLogHex = true;
    e->RcvTimeOut = 1000;
    e->Serial.Device = QStringLiteral("COM1");
    e->Serial.FlowCtrl = fcNone;
    e->HttpServer = DefaultHttpServerConfig();
    e->HttpClient = THttpClientConfig(); // what a cleared HTTP client frame holds
    // These agree with what the settings frame sets when it arranges an HTTP entry, so a record
    // saved without ever being shown still fits its direction.
    if (sender) {
        e->HttpClient.Method = httpPost;
        e->HttpClient.bGetEnabled = false;
    } else {
        e->HttpClient.bPostEnabled = false;
        e->HttpClient.bFreqVisible = true;
    }
    EntryList.append(e);
    return e;
}

// Does its work once per entry. SetEntry must fill the frames right afterwards, as BindEntry does:
// from here on StoreEntry and WriteSettings find a non-null Frame and copy its controls over the
// record.
void TMain_Form::ensureFrames(TProxySettings *e)
{
    if (e->Frame)
        return;
    QWidget *page = e->TabSheet;
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    e->Frame = new TSettings_Frame(page);
    pl->addWidget(e->Frame);
    e->SerialFrame = new TComSetup_Frame(page);
    e->SerialFrame->InitFrame();
    e->HttpFrame = new THttpSet_Frame(page);
    e->HttpFrame->ClearControls();
    e->HttpClientFrame = new THttpClientSet_Frame(page);
    e->HttpClientFrame->Clear();
    e->Frame->PlaceEntryFrames(e);
}

int TMain_Form::EntryGroup(int index) const
{
    return EntryList.at(index)->bSender ? 2 : 1;
}

QWidget *TMain_Form::EntryPage(int index) const
{
    return EntryList.at(index)->TabSheet;
}

QString TMain_Form::EntryText(int group, int k) const
{
    return (group == 1 ? QStringLiteral("Receiver_") : QStringLiteral("Sender_")) + QString::number(k);
}

void TMain_Form::StoreEntry(int index)
{
    // An entry never shown has no frames: its record holds its values.
    TProxySettings *e = EntryList.at(index);
    if (e->Frame)
        e->Frame->GetEntry(e);
}

void TMain_Form::BindEntry(int index)
{
    TProxySettings *e = EntryList.at(index);
    ensureFrames(e);
    e->Frame->SetEntry(e);
}

int TMain_Form::AddEntry(int group)
{
    CreateProxyEntry(group != 1);
    // CreateProxyEntry appends, so the new entry has the last index.
    return int(EntryList.size()) - 1;
}

// At least one entry of each kind has to remain: with one receiver and five senders, the receiver
// is refused while a sender may go.
bool TMain_Form::MayDelete(int index)
{
    const TProxySettings *e = EntryList.at(index);
    const int same = e->bSender ? CountSenders(EntryList) : CountReceivers(EntryList);
    if (same < 2) {
        ShowAppMessageBox(QStringLiteral("selected item cannot be deleted"), sCaption, mtInformation);
        return false;
    }
    return true;
}

void TMain_Form::freeEntry(TProxySettings *e)
{
    // removeTab takes the page out of the tab widget without deleting it. The page is deleted
    // before the record because the settings frame on it still points to that record.
    const int tab = PageControl1->indexOf(e->TabSheet);
    if (tab >= 0)
        PageControl1->removeTab(tab);
    delete e->TabSheet; // with the settings frame and the entry's own frames
    delete e;
}

void TMain_Form::DeleteEntry(int index)
{
    freeEntry(EntryList.takeAt(index));
    // Removing a tab moves those after it down by one: when page 1 goes, pages 2 and 3 become 1
    // and 2, so the stored indices are read again.
    for (int i = 0; i < EntryList.size(); ++i)
        EntryList[i]->iPageIdx = PageControl1->indexOf(EntryList[i]->TabSheet);
}

void TMain_Form::FreeEntries()
{
    while (!EntryList.isEmpty())
        freeEntry(EntryList.takeLast());
}

// Appends the loaded entries and removes none, so the list has to be emptied beforehand if the
// file is to replace it. Of the general controls only the log frame is filled here;
// ShowGeneralValues has to run before WriteSettings, which reads the control address from its
// edits.
void TMain_Form::ReadSettings(const QString &fileName)
{
    General = TProxyGeneral();
    // The entries' frames show them when they are first shown.
    LoadProxyIni(fileName, General, [this](bool sender) { return CreateProxyEntry(sender); });
    LogSet_Frame->SetLogProperties(General.LogProps);
    LogSet_Frame->ShowLogProperties();
}

// LogAct and CtrlAct need no collecting, since their handlers keep General current. The log
// directory is dealt with only after a successful save.
bool TMain_Form::WriteSettings(const QString &fileName, QString *error)
{
    General.LogProps = LogSet_Frame->Props;
    General.CtrlIp = PackIpAddr(ControlIpPort_Frame->GetIpAddr());
    General.CtrlPort = ControlIpPort_Frame->GetPort();
    for (TProxySettings *e : EntryList)
        if (e->Frame)
            e->Frame->GetEntry(e);
    if (!SaveProxyIni(fileName, General, EntryList, error))
        return false;
    SetupMakeLogDir(General.LogAct, General.LogProps.LogPath);
    return true;
}

void TMain_Form::ShowGeneralValues()
{
    LogSet_Frame->SetLogProperties(General.LogProps);
    LogSet_Frame->ShowLogProperties();
    // With the signals blocked CtrlAct_CBChange does not run, so the address edits are enabled or
    // disabled explicitly below.
    const QSignalBlocker b1(ActLog_CB);
    const QSignalBlocker b2(CtrlAct_CB);
    ActLog_CB->setChecked(General.LogAct);
    ControlIpPort_Frame->SetIpAddr(UnpackIpAddr(General.CtrlIp));
    ControlIpPort_Frame->SetPort(General.CtrlPort);
    CtrlAct_CB->setChecked(General.CtrlAct);
    ControlIpPort_Frame->SetEditsEnabled(General.CtrlAct);
}

void TMain_Form::ActLog_CBChange()
{
    General.LogAct = ActLog_CB->isChecked();
}

void TMain_Form::CtrlAct_CBChange()
{
    General.CtrlAct = CtrlAct_CB->isChecked();
    ControlIpPort_Frame->SetEditsEnabled(General.CtrlAct);
}

// ---- start and end ---------------------------------------------------------------------------

TMain_Form *ProxySetupStart()
{
    SetProgramProfile(profiles::ProxySetup());
    // A false result ends the start before any window is created, and the caller gets nullptr.
    if (!BeginSetupProgram(QStringLiteral("ZelProxy_Setup.ico"), ProxySetupLockId(), ProxySetupRefusal, sCaption,
                           ProxyDefaultLogDir()))
        return nullptr;

    g_mainForm = new TMain_Form;
    if (!About_Form)
        About_Form = new TAbout_Form;
    if (!License_Form)
        License_Form = new TLicense_Form;
    ShowSetupMainForm(g_mainForm);
    return g_mainForm;
}

void ProxySetupEnd()
{
    // Also works after a refused start, as deleting a null pointer does nothing. The window and
    // its entries are gone before EndSetupProgram runs.
    delete g_mainForm;
    g_mainForm = nullptr;
    EndSetupProgram();
}

} // namespace proxysetup
