#include "toolbox/tbstartup.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/osroutines.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_about.h"
#include "core/ui/frm_license.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "core/ui/startuprefusal.h"
#include "platform/SimpleIPC.h"
#include "engine/gen_datadefs_clserv.h"
#include "toolbox/fr_mailaccount.h"
#include "toolbox/frm_settings.h"
#include "toolbox/main.h"
#include "toolbox/fr_ping.h"
#include "toolbox/fr_simplerule.h"
#include "toolbox/frm_addip.h"
#include "toolbox/frm_ipsetmulti.h"
#include "toolbox/frm_pingflt.h"
#include "toolbox/frm_scanip.h"
#include "toolbox/frm_search.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdio>
#include <exception>

namespace zeltoolbox {

namespace {
const QString kCaption = QStringLiteral("Zel-Toolbox");
const QString RefusalRunning = QStringLiteral("An instance of Zel-Toolbox is already running!");
const QString RefusalGeneral = QStringLiteral("Zel-Toolbox start - General Error!");
const QString RefusalNoRoot = QStringLiteral("This application requires root privileges - start with sudo!");
const QString RefusalNoUser = QStringLiteral("Error : This application requires root privileges - start with sudo!");
const QString StartGeneralError = QStringLiteral("Zel-Toolbox - general error");
qint32 (*g_rootCheck)() = nullptr;
QPointer<TLog_Form> g_log;
} // namespace

QString ToolboxLockId()
{
    return QStringLiteral("Karvento_ZelToolbox_") + QString::number(ToolboxInstance);
}

bool HasMinimizeOption(const QStringList &Args)
{
    for (const QString &a : Args)
        if (a.toUpper() == QLatin1String("-M"))
            return true;
    return false;
}

TToolboxFiles BuildFileNames()
{
    const QString n = QString::number(ToolboxInstance);
    TToolboxFiles f;
    ConfigDir = GetConfigDir();
    IniFileName = ConfigDir + QStringLiteral("zeltoolbox_") + n + QStringLiteral(".ini");
    f.PingFileName = ConfigDir + QStringLiteral("ping_") + n + QStringLiteral(".xml");
    f.RulesFileName = ConfigDir + QStringLiteral("rules_") + n + QStringLiteral(".xml");
    f.PreProcDir = ConfigDir + QStringLiteral("PreProcessors/");
    f.SearchFileName = ConfigDir + QStringLiteral("search.txt");
    PreProcListFileName = ConfigDir + QStringLiteral("preproclist.xml");
    LogFilterFile = ConfigDir + QStringLiteral("logfltlist_") + n + QStringLiteral(".xml");
    f.LogDir = ConfigDir + QStringLiteral("Log_") + n + QLatin1Char('/');
    DefaultLogDir = f.LogDir;
    LogIniFile = ConfigDir + QStringLiteral("log_") + n + QStringLiteral(".ini");
    return f;
}

bool MakeDirectories(const TToolboxFiles &Files)
{
    bool ok = true;
    for (const QString &d : {ConfigDir, Files.PreProcDir, Files.LogDir})
        if (!QDir().mkpath(d)) {
            std::fprintf(stderr, "create directory failed: %s\n", qPrintable(d));
            ok = false;
        }
    return ok;
}

void SetRootCheckOverride(qint32 (*check)())
{
    g_rootCheck = check;
}

TZelmora_MainForm *ToolboxStart(const QStringList &Args)
{
    SetProgramProfile(profiles::Toolbox());
    SetInstanceNo(0);
    SetRegKeyOverride(QString());
    // The instance test: an exception leaves -1.
    TToolboxStartState start;
    try {
        start.StartMinimized = HasMinimizeOption(Args);
        start.InstanceNo = SimpleIPCServerRunning(ToolboxLockId()) ? -2 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "instance test general error: %s\n", e.what());
        start.InstanceNo = -1;
    }
    start.Files = BuildFileNames();
    QApplication::setWindowIcon(QIcon(GetExeDir() + QStringLiteral("Icons/Zelmora.ico")));
    if (start.InstanceNo == -2) {
        ShowStartupRefusal(RefusalRunning, kCaption);
        return nullptr;
    }
    if (start.InstanceNo == -1) {
        ShowStartupRefusal(RefusalGeneral, kCaption);
        return nullptr;
    }
    const qint32 root = g_rootCheck ? g_rootCheck() : CheckRootUser();
    if (root == 1) {
        ShowStartupRefusal(RefusalNoRoot, kCaption);
        return nullptr;
    }
    if (root == 2) {
        ShowStartupRefusal(RefusalNoUser, kCaption);
        return nullptr;
    }
    start.RootUser = true;
    MakeDirectories(start.Files);
    try {
        g_log = new TLog_Form(nullptr);
        g_log->setWindowTitle(QStringLiteral("Zel-Toolbox Log"));
        auto *form = new TZelmora_MainForm(start, nullptr);
        if (!form->LockHeld()) {
            // Another start took the lock between the probe and the creation, or the lock's
            // folder is unusable (its reason on standard error).
            const bool taken = form->LockTaken();
            if (!taken)
                std::fprintf(stderr, "instance lock failed: %s\n", qPrintable(form->LockError()));
            delete form;
            ShowStartupRefusal(taken ? RefusalRunning : RefusalGeneral, kCaption);
            ToolboxEnd();
            return nullptr;
        }
        // The processor page copies a chosen library into the toolbox's processor folder.
        ClSvrSettings.ProcessorDir = start.Files.PreProcDir;
        // The settings dialog: made once, shown by the settings command, freed with the window.
        // Its eMail page holds the mail account frame, which reads the account file now.
        TSettings_Form::MailFrameHook = [form](QWidget *panel) -> QWidget * {
            // Called while the dialog below is made: the window is there and outlives it.
            auto *f = new TMailAccount_Frame(form->Lists.MailAccountList, panel);
            f->MailQueue = form->MailQueue.get();
            f->InitFrame();
            return f;
        };
        TSettings_Form *settings = new TSettings_Form(form->Lists.PingJobList, form);
        form->Settings_Form = settings;
        settings->RulesFileName = start.Files.RulesFileName;
        if (auto *mf = settings->findChild<TMailAccount_Frame *>()) {
            settings->MailFrameShow = [mf] { mf->ShowFrame(); };
            settings->MailFrameClose = [mf] { mf->CloseFrame(); };
        }
        TZelmora_MainForm::SettingsDialog = [](TZelmora_MainForm *w) { return TSettings_Form::ShowSettingsDialog(w); };
        if (!Wait_Form)
            Wait_Form = new TWait_Form(nullptr);
        if (!About_Form)
            About_Form = new TAbout_Form(nullptr);
        if (!License_Form)
            License_Form = new TLicense_Form(nullptr);
        // Finding hosts: the search and filter dialogs and the scan window.
        FindDialog()->HistoryFile = start.Files.SearchFileName;
        PingFilterForm();
        InstallScanWindow(form);
        // Editing entries: the entry dialog and the multi-set form, made once and reused.
        auto *addIp = new TAddIp_Form(form->Lists.PingJobList, form);
        addIp->Rule_Frame->RulePicker = settings;
        auto *multiSet = new TIpSetMulti_Form(form->Lists.PingJobList, form);
        form->show();
        // The first show has made the ping frame: its Edit and its group dialog reach the two.
        if (TPing_Frame *pf = form->Ping_Frame) {
            pf->AddIp_Form = addIp;
            pf->IpSetMulti_Form = multiSet;
            pf->EditEntryHook = [pf](TPingTreeItem *Row) { return EditPingEntry(pf->AddIp_Form, pf, Row); };
            pf->EditMultiHook = [pf](TMultiSetValues &v) { return ChooseMultiSetValues(pf->IpSetMulti_Form, v); };
        }
        return form;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        delete Zelmora_MainForm.data();
        ShowStartupRefusal(StartGeneralError, kCaption);
        ToolboxEnd();
        return nullptr;
    }
}

void ToolboxEnd()
{
    if (Zelmora_MainForm) {
        Zelmora_MainForm->close();
        // The close has ended the mail thread: the account list goes with its frame.
        if (TSettings_Form *settings = Zelmora_MainForm->Settings_Form)
            if (auto *mf = settings->findChild<TMailAccount_Frame *>())
                mf->DoneFrame();
        FreeScanWindow();
        delete Zelmora_MainForm.data();
    }
    FreeScanWindow();
    FreePingFilterForm();
    FreeFindDialog();
    delete License_Form;
    License_Form = nullptr;
    delete About_Form;
    About_Form = nullptr;
    delete Wait_Form;
    Wait_Form = nullptr;
    // The log window writes what is still queued when it goes.
    delete g_log.data();
}

} // namespace zeltoolbox
