// The application object and the start-up messages (see the header).
#include "engine/ui/clserv_app.h"
#include "engine/ui/frm_parameter.h"

#include "core/cl_appdownloader.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/regsettings.h"
#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_setupshell.h"
#include "core/ui/frm_wait.h"
#include "core/ui/startuprefusal.h"
#include "engine/clserv_startup.h"
#include "engine/ui/clserv_mainform.h"
#include "engine/ui/clserv_mainwnd.h"

#include <QPointer>
#include <QWidget>
#include <cstdio>

// Qt does not support exceptions passing through its event loop, so one thrown by a handler is
// caught around each delivery. The event then counts as not handled (false) and the loop carries
// on with the next one.
bool TClSvrApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        report(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void TClSvrApplication::report(const QString &what)
{
    const QString text = QStringLiteral("General Error : ") + what;
    QueueLog(text, lvError);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    // The log and standard error have been served by now, so leaving here loses only the box. The
    // box runs an event loop of its own, in which another handler can throw and come back here;
    // m_reporting keeps that second error from stacking a box on the first.
    if (closingDown() || m_reporting || !MessageBoxAnswerable())
        return;
    m_reporting = true;
    const QString caption = ClSvrMainForm && ClSvrMainForm->Form ? ClSvrMainForm->Form->windowTitle()
                                                                 : ProgramProfile().DisplayName;
    ShowAppMessageBox(text, caption, mtError);
    m_reporting = false;
}

void CreateClSvrUpdateLauncher(qint32 Wnd)
{
    // A second call changes nothing: the first launcher stays, along with the window handle it was
    // given.
    if (AppDownloader)
        return;
    // The update descriptor of the suite on the maker's web host.
    static const char *const kUpdateUrl = "https://www.karvento.example/Download/download_zelmora_v5.xml";
    AppDownloader = new TAppDownloader(QStringLiteral("Zelmora"));
    AppDownloader->SetUpdUrl(QString::fromLatin1(kUpdateUrl));
    AppDownloader->SetCurrVersion(GetFileVersion());
    AppDownloader->SetAppHwnd(Wnd);
    AppDownloader->SetAppSetup(true);
    AppDownloader->SetAutoStart(true);
    AppDownloader->SetFlags(0);
    AppDownloader->SetUpdaterFn(GetExeDir() + QStringLiteral("zelupd"));
    AppDownloader->SetAppVerHint(false);
}

int RunClSvrMainWindow(QApplication &App, const std::function<TClSvrMainForm *()> &MakeForm,
                       const std::function<void(TClSvrMainForm *)> &Made, const std::function<void()> &BeforeFree)
{
    int rc = 0;
    // The log window and the main window are held by QPointer, which turns null if the object is
    // destroyed elsewhere, so the deletes at the end cannot hit either one twice. The wait form is
    // a plain pointer and must live until its delete below.
    QPointer<TLog_Form> log = new TLog_Form(nullptr);
    auto *wait = new TWait_Form(nullptr);
    QPointer<TClSvrMainForm> form;
    try {
        form = MakeForm();
        if (Made)
            Made(form);
        // The key/value dialog is made with the program's forms, ready for the value-list
        // editors that open it.
        GetParameterForm();
        // The lock can only be checked once the window exists, so a refused window is fully made
        // but never shown, and it still goes through the clean-up below.
        if (!form->LockHeld()) {
            // Another start took the number between the probe and the lock.
            ShowStartupRefusal(ClSvrRefusalText(-2), ProgramProfile().DisplayName);
            rc = 1;
        } else {
            InstallCloseSignals(form);
            form->show();
            rc = App.exec();
        }
    } catch (const std::exception &e) {
        // Reached mainly when making the window fails, since notify already catches what event
        // handlers throw. The box stays general; the exception's own text goes to standard error.
        ShowStartupRefusal(ProgramProfile().DisplayName + QStringLiteral(": general error"),
                           ProgramProfile().DisplayName);
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    // Runs on every path, also after a refusal or an exception, so the callback cannot count on a
    // window having been made.
    if (BeforeFree)
        BeforeFree();
    delete form.data();
    delete wait;
    // The log window writes what is still queued when it goes.
    delete log.data();
    return rc;
}
