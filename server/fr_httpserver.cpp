/*
 * Builds the web server page and steers the server object behind it. The constructor only lays out
 * widgets and timers; InitFrame then creates the server, hooks up its callbacks and adds the
 * processor bar, and DoneFrame takes both down again. SetHttpActive hands the settings to the
 * server before it switches it. Counts travel back as notices to HandleAction, while ShowStatus
 * polls the totals once a second. A processor choice goes from the bar to the slot and to
 * m_procCopy, which PreProcessUri reads under m_procLock.
 */
#include "server/fr_httpserver.h"

#include "controls/BevelLabel.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "core/gen_listfiles.h"
#include "core/mainwindow_intf.h"
#include "core/ui/fr_dirlist.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "engine/cl_dataproc.h"
#include "engine/clserv_actions.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainform.h"
#include "engine/ui/clserv_widgets.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/sendpagerout.h"
#include "platform/BlockSocket.h"
#include "server/srvsettings.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <openssl/ssl.h>

// One value shared by all frames: InitFrame writes it and ShowStatus shows it in the SSL
// indicator.
bool THttpServer_Frame::TlsInitialised = false;

// The owner becomes the Qt parent of the new frame, so the frame is deleted with it unless it is
// deleted earlier.
ZEL_REGISTER_CLSVR_PAGE(pgHttp,
                        [](QWidget *owner, PClSvrPreProcessor slot, TClSvrSettings &settings) -> TClSvrPageFrame * {
                            // The page works on the settings value of the main window that makes it.
                            return new THttpServer_Frame(settings, owner, slot);
                        });

// After construction m_server and m_proc are still null and Status_Timer is not running; InitFrame
// supplies all three. The other methods therefore test these pointers and may be called before
// InitFrame.
THttpServer_Frame::THttpServer_Frame(TClSvrSettings &Settings, QWidget *owner, PClSvrPreProcessor slot)
    : QWidget(owner), m_settings(Settings), m_owner(owner), m_slot(slot)
{
    setObjectName(QStringLiteral("HttpServer_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    FtpDir_Panel = Named(new QWidget(this), "FtpDir_Panel");
    auto *dv = new QVBoxLayout(FtpDir_Panel);
    dv->setContentsMargins(0, 0, 0, 0);
    DirList_Frame1 = Named(new TDirList_Frame(FtpDir_Panel), "DirList_Frame1");
    if (DirList_Frame1->Dir_ListView) {
        DirList_Frame1->Dir_ListView->setHeaderLabels(
            {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date/Time")});
        DirList_Frame1->Dir_ListView->setColumnWidth(0, 200);
        DirList_Frame1->Dir_ListView->setColumnWidth(1, 100);
        DirList_Frame1->Dir_ListView->setColumnWidth(2, 365);
    }
    dv->addWidget(DirList_Frame1);
    // Stretch factor 1 gives the spare height to the directory panel; the widgets added below it
    // have factor 0.
    v->addWidget(FtpDir_Panel, 1);

    Http_VST = Named(new QTreeWidget(this), "Http_VST");
    Http_VST->setHeaderLabels({QStringLiteral("Session-ID"), QStringLiteral("Start"), QStringLiteral("End")});
    Http_VST->setColumnWidth(0, 200);
    Http_VST->setColumnWidth(1, 100);
    Http_VST->setColumnWidth(2, 375);
    Http_VST->hide();
    v->addWidget(Http_VST);

    // The black bar: the two indicators, then each counter under its caption (white), the
    // values light on their dark field, so that the bar fits the main window's default width.
    Bottom_Panel = Named(new QWidget(this), "Bottom_Panel");
    // A child widget does not paint its own window colour by default, so without this the black
    // set in the palette would not show.
    Bottom_Panel->setAutoFillBackground(true);
    QPalette bp = Bottom_Panel->palette();
    bp.setColor(QPalette::Window, Qt::black);
    bp.setColor(QPalette::WindowText, Qt::white);
    Bottom_Panel->setPalette(bp);
    auto *h = new QHBoxLayout(Bottom_Panel);
    h->setContentsMargins(6, 3, 6, 3);
    // Makes the label but does not place it; the caller adds it to the layout, which fixes the
    // order in the bar.
    auto indicator = [&](const char *name, const QString &text) {
        auto *l = Named(new TBevelLabel(Bottom_Panel), name);
        l->SetCaption(text);
        l->setMinimumWidth(48);
        l->setFixedHeight(20);
        return l;
    };
    auto led = [&](QWidget *parent, const char *name, TColorLed c) {
        auto *l = Named(new TLedLabel(parent), name);
        l->LedColor->SetllColor(c);
        // HandleAction only switches the LEDs on and nothing in this class switches them off, so
        // the automatic switch-off set here is what turns a data notice into a flash.
        l->SetLedAutoOff(300);
        l->setFixedSize(14, 14);
        return l;
    };
    // A caption over its value label and, beside the value, its LED (none for nullptr).
    auto counter = [&](const char *name, const QString &text, int minWidth, const char *ledName, TLedLabel **ledOut) {
        // The joined name, such as Req_Label_Box, is a temporary: its character pointer is valid
        // only until the end of this statement.
        auto *box = Named(new QWidget(Bottom_Panel), (QByteArray(name) + "_Box").constData());
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(1);
        auto *cap = new QLabel(text, box);
        cap->setObjectName(QLatin1String(name) + QStringLiteral("_Caption"));
        QPalette cp = cap->palette();
        cp.setColor(QPalette::WindowText, Qt::white);
        cap->setPalette(cp);
        col->addWidget(cap);
        // Created without a parent; addLayout below hands it to the column, which then owns it.
        auto *row = new QHBoxLayout;
        row->setSpacing(3);
        TBevelLabel *value = NewValueLabel(box, name, minWidth);
        value->SetCaption(QStringLiteral("0"));
        value->setToolTip(text);
        row->addWidget(value);
        // Without an LED name ledOut is never dereferenced, so a caller may pass nullptr for both,
        // as the session counter does.
        if (ledName) {
            *ledOut = led(box, ledName, lcdYellow);
            row->addWidget(*ledOut);
        }
        row->addStretch(1);
        col->addLayout(row);
        h->addWidget(box);
        return value;
    };
    HTTPS_Label = indicator("HTTPS_Label", QStringLiteral("HTTPS"));
    SSL_Label = indicator("SSL_Label", QStringLiteral("SSL"));
    h->addWidget(HTTPS_Label);
    h->addWidget(SSL_Label);
    h->addSpacing(12);
    Req_Label = counter("Req_Label", QStringLiteral("Request"), 72, "ReqData_LED", &ReqData_LED);
    h->addSpacing(12);
    Resp_Label = counter("Resp_Label", QStringLiteral("Response"), 72, "RespData_LED", &RespData_LED);
    h->addSpacing(12);
    Session_Label = counter("Session_Label", QStringLiteral("Session-Threads"), 44, nullptr, nullptr);
    h->addStretch(1);
    Reset_TB1 = Named(new TCanvasPanelEx(Bottom_Panel), "Reset_TB1");
    Reset_TB1->SetCaption(QStringLiteral("Reset"));
    Reset_TB1->setToolTip(QStringLiteral("Reset Counters"));
    Reset_TB1->setFixedSize(50, 22);
    WireCanvasButton(Reset_TB1);
    connect(Reset_TB1, &TCanvasPanelEx::OnClick, this, [this] { Reset_TB1Click(); });
    h->addWidget(Reset_TB1);
    v->addWidget(Bottom_Panel);

    // Only prepared here. InitFrame starts it once there is a server to ask, and DoneFrame stops
    // it.
    Status_Timer = Named(new QTimer(this), "Status_Timer");
    Status_Timer->setInterval(1000);
    connect(Status_Timer, &QTimer::timeout, this, [this] { ShowStatus(); });

    // Marks the pause after a caption change. HandleAction starts it, and its end shows the count
    // stored last.
    m_sessionTimer = new QTimer(this);
    m_sessionTimer->setSingleShot(true);
    m_sessionTimer->setInterval(SessionShowMs);
    connect(m_sessionTimer, &QTimer::timeout, this, [this] { showSessionCount(); });
}

void THttpServer_Frame::showSessionCount()
{
    Session_Label->SetCaption(QString::number(m_sessionCount));
}

// Members are destroyed in reverse order of declaration, so without the explicit reset m_procLock
// and m_procCopy, declared after m_server, would be given up while the server and its callbacks
// still existed.
THttpServer_Frame::~THttpServer_Frame()
{
    // The server stops first: no callback reaches the frame after this.
    m_server.reset();
}

// The server gets its callbacks here but is not started; that is left to SetHttpActive. An
// exception ends the set-up at the point it reached and leaves a log line, so later steps such as
// the processor bar may be missing and m_proc may still be null.
void THttpServer_Frame::InitFrame()
{
    try {
        // OPENSSL_init_ssl returns 1 on success and 0 on failure; the zero and null arguments ask
        // for the default set-up.
        TlsInitialised = OPENSSL_init_ssl(0, nullptr) == 1;
        // A root folder that does not exist is replaced in the settings value itself, so every
        // user of that value sees the new root. The replacement is not checked here.
        if (!QDir(m_settings.HttpRoot).exists())
            m_settings.HttpRoot = m_settings.HttpDir;
        DirList_Frame1->SetRootDir(m_settings.HttpRoot);
        m_server = std::make_unique<THttpServer>(m_settings.HttpRoot, MainWindow ? MainWindow->Handle() : 0);
        // The lambda holds a bare pointer to the frame. That is sound because both DoneFrame and
        // the destructor destroy the server while the frame is still whole.
        m_server->OnLogNotify = [this](void *s, PLogListEntry e) { OnServerLog(s, e); };
        // A request's lines go into the log queue under one lock.
        m_server->OnLogLinesNotify = [](void *, QList<TLogListEntry> &&lines) { QueueLogEntries(std::move(lines)); };
        // The log window drains its queue on its timer; while the server's threads wait for
        // room in it, one more drain pass is asked for at once (one request at a time).
        auto drainAsked = std::make_shared<std::atomic<bool>>(false);
        // exchange returns the previous flag, so the first thread to find the queue full posts the
        // drain call and the others return until it has run. The flag is held by a shared pointer
        // and the frame is not captured, so the posted call can still run after the frame is gone.
        m_server->OnLogQueueFull = [drainAsked] {
            if (!Log_Form || drainAsked->exchange(true))
                return;
            QMetaObject::invokeMethod(
                Log_Form,
                [drainAsked] {
                    // Cleared before the drain, not after it: a thread that finds the queue full
                    // while the drain is running can then ask for another pass instead of having
                    // its request swallowed.
                    drainAsked->store(false);
                    if (Log_Form)
                        Log_Form->Log_TimerTimer();
                },
                Qt::QueuedConnection);
        };
        m_server->OnHttpPreProc = [this](void *s, THttpUri *u) { PreProcessUri(s, u); };
        // The hook below captures these shared pointers rather than the frame, so the lock and the
        // copy live as long as the hook does.
        auto lock = m_procLock;
        auto copy = m_procCopy;
        m_server->ReadyForPreProc = [lock, copy] {
            std::lock_guard<std::mutex> g(*lock);
            return DataProcessorLoaded(copy->Lib);
        };
        // Runs before the processor bar exists, so the part of ShowStatus that compares processor
        // data is skipped this time.
        ShowStatus();
        Status_Timer->start();

        m_proc = Named(new TPreProcessor_Frame(this), "PreProcessor_Frame");
        m_proc->OnProcessorChanged = [this] { OnProcChanged(); };
        m_proc->OnParamsChanged = [this] { OnProcParamsChanged(); };
        if (DirList_Frame1->Top_Panel) {
            // The panel becomes the parent and so the owner of the bar. Changing the parent hides
            // a widget in Qt, which is why show() is called further down.
            m_proc->setParent(DirList_Frame1->Top_Panel);
            DirList_Frame1->Top_Panel->setMinimumHeight(36);
            // Lets eventFilter see the panel's resize events, so that the bar stays at the right
            // edge.
            DirList_Frame1->Top_Panel->installEventFilter(this);
        }
        m_proc->InitFrame();
        ApplyProcSlot();
        m_proc->show();
        placeProcPanel();
    } catch (...) {
        QueueLog(QStringLiteral("HTTP frame init general error"), lvError);
    }
}

// The resize is only observed: the base class result is returned, so the panel still gets its
// event.
bool THttpServer_Frame::eventFilter(QObject *obj, QEvent *ev)
{
    if (DirList_Frame1 && obj == DirList_Frame1->Top_Panel && ev->type() == QEvent::Resize)
        placeProcPanel();
    return QWidget::eventFilter(obj, ev);
}

// Puts the bar at the right edge with a gap of 6 pixels. A panel 800 wide and a bar 300 wide give
// x = 494; with a panel only 200 wide the result would be -106, and qMax keeps the bar at 0.
void THttpServer_Frame::placeProcPanel()
{
    if (!m_proc || !DirList_Frame1->Top_Panel)
        return;
    const QWidget *top = DirList_Frame1->Top_Panel;
    m_proc->adjustSize();
    m_proc->move(qMax(0, top->width() - m_proc->width() - 6), 2);
}

// Carries the stored assignment from the slot into the bar, the opposite direction to
// OnProcChanged. The shared copy is refreshed last, so that it takes the handle as it stands after
// UpdateView.
void THttpServer_Frame::ApplyProcSlot()
{
    if (!m_slot || !m_proc)
        return;
    m_proc->Processor = m_slot->Proc;
    m_proc->InitParams = m_slot->InitParams;
    m_proc->ProcessParams = m_slot->ProcessParams;
    m_proc->WorkDir = m_slot->WorkDir;
    m_proc->OwnerForm = m_owner;
    m_proc->SetStartAllowed(true);
    m_proc->UpdateView();
    refreshProcCopy();
}

// Takes m_procLock itself, and std::mutex is not recursive, so it must not be called with the lock
// held; OnProcChanged and OnProcParamsChanged write the copy directly for that reason. Without a
// bar the copy gets a default handle and empty parameters.
void THttpServer_Frame::refreshProcCopy()
{
    std::lock_guard<std::mutex> g(*m_procLock);
    m_procCopy->Lib = m_proc ? m_proc->LibHandle : TLibHandle();
    m_procCopy->Params = m_proc ? m_proc->ProcessParams : QString();
}

// The order matters: the server goes first, so no connection thread can be inside the processor
// when it is stopped. The copy is then refreshed while the bar still exists, and the null m_proc
// makes later calls skip the processor parts.
void THttpServer_Frame::DoneFrame()
{
    try {
        Status_Timer->stop();
        Http_VST->clear();
        m_server.reset();
        if (m_proc) {
            m_proc->StopProcessor();
            refreshProcCopy();
            delete m_proc;
            m_proc = nullptr;
        }
    } catch (...) {
        QueueLog(QStringLiteral("HTTP frame done general error"), lvError);
    }
}

// Needs no server, only the settings and the list, and applies the same fallback as InitFrame. A
// running server keeps its root until the next start.
void THttpServer_Frame::ShowRootDir()
{
    if (!QDir(m_settings.HttpRoot).exists())
        m_settings.HttpRoot = m_settings.HttpDir;
    DirList_Frame1->SetRootDir(m_settings.HttpRoot);
}

// Does nothing before InitFrame or after DoneFrame. A start that fails is not returned to the
// caller, who has to ask IsRunning().
void THttpServer_Frame::SetHttpActive(bool Start)
{
    if (!m_server)
        return;
    try {
        Http_VST->clear();
        // Brought up to date before the server starts, so that the first request already meets the
        // current processor and parameters.
        refreshProcCopy();
        m_server->Https = m_settings.Https;
        m_server->Port = m_settings.Https ? m_settings.HttpsPort : m_settings.HttpPort;
        // Without Bind the server gets the IPv4 loopback address and can be reached from this
        // machine only.
        m_server->SetIp(m_settings.Bind ? m_settings.IpAddr : qint32(0x7F000001));
        m_server->DefUri = m_settings.HttpDefUri;
        m_server->CertCAFile = m_settings.HttpCAFile;
        m_server->CertificateFile = m_settings.HttpCertFile;
        m_server->PrivateKeyFile = m_settings.HttpPrivKey;
        m_server->KeyPassword = m_settings.HttpKeyPw;
        m_server->UploadAct = m_settings.HttpUploadAct;
        m_server->UploadDir = m_settings.HttpUploadDirSetting;
        m_server->UploadSize = m_settings.HttpUploadSize;
        m_server->UploadFiles = m_settings.HttpUploadFiles;
        m_server->UploadFull = m_settings.HttpUploadFull;
        m_server->Auth = m_settings.HttpAuth;
        m_server->User = m_settings.HttpUser;
        m_server->Password = m_settings.HttpPw;
        if (Start) {
            // A start on a running server is a restart, so that it listens again with the values
            // just copied.
            if (m_server->Active())
                m_server->SetActive(false);
            // There is no fallback folder at this point: a root that has vanished since
            // ShowRootDir prevents the start and is reported to the window.
            if (QDir(m_settings.HttpRoot).exists()) {
                m_server->Root = m_settings.HttpRoot;
                m_server->SetActive(true);
                // A start that cannot serve was logged and reported (error indicator) by the
                // server, which stays inactive: IsRunning() tells the window.
                if (MainWindow && m_server->Active())
                    MainWindow->LogClientMsg(QStringLiteral("HTTP start listening."), nullptr, lvInfo);
            } else {
                if (MainWindow) {
                    MainWindow->LogClientMsg(QStringLiteral("Web root folder (%1) not found.").arg(m_settings.HttpRoot),
                                             nullptr, lvInfo);
                    PostMessage(MainWindow->Handle(), WM_HTTP_NOTIFY, hncBindError, 1);
                }
            }
        } else {
            if (m_server->Active())
                m_server->SetActive(false);
            if (MainWindow)
                MainWindow->LogClientMsg(QStringLiteral("HTTP stop listening."), nullptr, lvInfo);
        }
    } catch (...) {
        QueueLog(QStringLiteral("HTTP start/stop general error"), lvError);
    }
}

// Called by Status_Timer each second and once from InitFrame. The session count is not polled: it
// comes with the hncThreads notices and is only set to 0 here when there is no server.
void THttpServer_Frame::ShowStatus()
{
    SetBevelLabelGreen(HTTPS_Label, m_settings.Https);
    SetBevelLabelGreen(SSL_Label, TlsInitialised);
    if (m_server) {
        Req_Label->SetCaption(QString::number(m_server->HttpRequestCount.load()));
        Resp_Label->SetCaption(QString::number(m_server->HttpResponseCount.load()));
    } else {
        Req_Label->SetCaption(QStringLiteral("0"));
        Resp_Label->SetCaption(QStringLiteral("0"));
        Session_Label->SetCaption(QStringLiteral("0"));
    }
    // The processor bar may have started or stopped its processor meanwhile.
    if (m_proc) {
        // Compared and copied under one lock, so a connection thread never sees a new handle
        // paired with old parameters.
        std::lock_guard<std::mutex> g(*m_procLock);
        if (m_procCopy->Lib != m_proc->LibHandle || m_procCopy->Params != m_proc->ProcessParams) {
            m_procCopy->Lib = m_proc->LibHandle;
            m_procCopy->Params = m_proc->ProcessParams;
        }
    }
}

// Sets the labels too, rather than leaving the old numbers up until the next timer tick. Requests
// that HandleAction has not yet taken are counted after the reset.
void THttpServer_Frame::Reset_TB1Click()
{
    if (!m_server)
        return;
    m_server->HttpRequestCount = 0;
    m_server->HttpResponseCount = 0;
    Req_Label->SetCaption(QStringLiteral("0"));
    Resp_Label->SetCaption(QStringLiteral("0"));
}

// Returns true only for a code it handled; without a server that is false for every code.
bool THttpServer_Frame::HandleAction(WPARAM Code, LPARAM Param)
{
    if (!m_server)
        return false;
    switch (Code) {
    case hncCounts: {
        // One notice for the requests that ended since the last: the counters are raised by
        // the take, the window's byte totals by the received and sent notices it answers.
        const THttpCounts c = m_server->TakeCounts();
        if (c.Requests)
            ReqData_LED->SetLedOn(true);
        if (c.Responses)
            RespData_LED->SetLedOn(true);
        // The counts have already been taken at this point, so without a window the byte amounts
        // are dropped. Amounts of zero are not posted.
        const HWND window = MainWindow ? MainWindow->Handle() : 0;
        if (window && c.RequestBytes)
            PostMessage(window, WM_HTTP_NOTIFY, SrvActReceivedBytes, LPARAM(c.RequestBytes));
        if (window && c.ResponseBytes)
            PostMessage(window, WM_HTTP_NOTIFY, SrvActSentBytes, LPARAM(c.ResponseBytes));
        return true;
    }
    case hncThreads:
        // The newest count is always stored, but shown at once only if the timer is idle. Counts
        // 1, 2 and 3 arriving at 0, 30 and 60 ms show 1 immediately and 3 at about 100 ms; 2 is
        // never drawn.
        m_sessionCount = Param;
        if (!m_sessionTimer->isActive()) {
            showSessionCount();
            m_sessionTimer->start();
        }
        return true;
    default: return false;
    }
}

// Takes over the entry: whatever the level test decides, a non-null entry is freed here and must
// not be used by the caller afterwards.
void THttpServer_Frame::OnServerLog(void *, PLogListEntry log)
{
    if (!log)
        return;
    // Through the log queue, with its cap, like every other producer (the server's threads
    // wait for room first); the entry's contents move over.
    if (quint32(log->Level) <= quint32(LogProps.LogLevel) && !log->Text.isEmpty())
        QueueLogEntry(std::move(*log));
    FreeLogListEntry(log);
}

// Without a handle the request stays untouched. After a successful call Text holds the processor's
// output and Processed is set; after a failed one Text is empty, Length is 0 and Processed is left
// as it was.
void THttpServer_Frame::PreProcessUri(void *, THttpUri *uri)
{
    if (!uri)
        return;
    // Held until the processor call returns, so GUI code that changes the copy waits for a call in
    // progress.
    std::lock_guard<std::mutex> g(*m_procLock);
    const TLibHandle lib = m_procCopy->Lib;
    if (!lib)
        return;
    if (DataProcessorLoaded(lib)) {
        QByteArray out;
        if (CallStartDataProcessorMsg(lib, uri->Text.toUtf8(), m_procCopy->Params, out) == 0) {
            uri->Text = QString::fromUtf8(out);
            // Counts the UTF-16 units of the string, not the bytes of the output: an "é" that came
            // as two UTF-8 bytes adds 1.
            uri->Length = qint32(uri->Text.size());
            uri->Processed = true;
        } else {
            // A failed call leaves the request to plain serving.
            uri->Text.clear();
            uri->Length = 0;
        }
    } else {
        uri->Text.clear();
        uri->Length = 0;
    }
}

// Called by the bar when another processor is chosen or the present one is removed; brings the
// slot, the shared copy and the file into line with it.
void THttpServer_Frame::OnProcChanged()
{
    if (!m_slot || !m_proc)
        return;
    {
        // The block ends the lock before the file is written, so requests do not wait for the
        // disk.
        std::lock_guard<std::mutex> g(*m_procLock);
        m_slot->Proc = m_proc->Processor;
        // Index -1 with empty parameters marks a slot without a processor.
        m_slot->idx = m_proc->Processor ? m_proc->Processor->idx : -1;
        m_slot->InitParams = m_proc->Processor ? m_proc->InitParams : QString();
        m_slot->ProcessParams = m_proc->Processor ? m_proc->ProcessParams : QString();
        m_procCopy->Lib = m_proc->LibHandle;
        m_procCopy->Params = m_proc->ProcessParams;
    }
    QString err;
    // Writes the whole assignment list, not just this slot. If that fails, the new choice still
    // holds in memory and only the log tells of it.
    if (!WriteClSvrProcsXml(m_settings.ClSvrProcFile, &ClSvrProcList, &err))
        QueueLog(QStringLiteral("write processor assignments failed: %1").arg(err), lvError);
}

// Only the parameters change: the slot's processor and the library handle in the copy stay as they
// are.
void THttpServer_Frame::OnProcParamsChanged()
{
    if (!m_slot || !m_proc)
        return;
    {
        std::lock_guard<std::mutex> g(*m_procLock);
        m_slot->InitParams = m_proc->InitParams;
        m_slot->ProcessParams = m_proc->ProcessParams;
        m_procCopy->Params = m_proc->ProcessParams;
    }
    QString err;
    if (!WriteClSvrProcsXml(m_settings.ClSvrProcFile, &ClSvrProcList, &err))
        QueueLog(QStringLiteral("write processor assignments failed: %1").arg(err), lvError);
}

bool THttpServer_Frame::IsProcessorLoaded() const
{
    return m_proc && m_proc->IsProcessorLoaded();
}

// Refreshes the copy at once, so that requests need not wait for the next ShowStatus to see the
// change.
void THttpServer_Frame::SetProcessorActive(bool Active)
{
    if (m_proc) {
        m_proc->SetProcessorActive(Active);
        refreshProcCopy();
    }
}

// The processor is stopped while the bar still points to it; only then is the pointer cleared and
// the view redrawn.
void THttpServer_Frame::ClearProcessor()
{
    if (m_proc) {
        m_proc->StopProcessor();
        m_proc->Processor = nullptr;
        m_proc->UpdateView();
        refreshProcCopy();
    }
}
