/*
 * Shows the current directory of an FTP server as a table and lets the user walk through it. A
 * user action on the GUI thread starts one job: startJob numbers it and hands it a copy of the
 * connection data, and runJob makes the network calls on a worker, stores the outcome in m_result
 * and posts the number back. event passes the number to jobEnded, which ignores outdated ones and
 * fills the model through showListing. Both threads use IdFTP1, so a running job has to be ended
 * with cancelJob before the connection is closed or replaced. The model holds the rows but asks
 * the frame for their texts, icons and fonts.
 */
#include "client/fr_ftpclient.h"

#include "client/clsettings.h"
#include "controls/colorutil.h"
#include "core/gen_datadefs.h"
#include "core/mainwindow_intf.h"
#include "core/nxNetwork.h"
#include "core/progprofile.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_widgets.h"
#include "platform/TThread.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

// The unnamed preprocessor argument is ignored: the page needs only its owner and the settings,
// which it keeps by reference.
ZEL_REGISTER_CLSVR_PAGE(pgFtp, [](QWidget *owner, PClSvrPreProcessor, TClSvrSettings &settings) -> TClSvrPageFrame * {
    return new TFtpClient_Frame(owner, settings);
});

namespace {

// Red is in the lowest byte, as in a Windows colour value: 0x000080 is red 128, and 0xF0FBFF is
// red 255, green 251, blue 240.
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMaroon = 0x000080;

const QString kGeneralError = QStringLiteral("General Error : connect FTP - try to start as Admin");

} // namespace

// ---- texts of a row -------------------------------------------------------------------------

qint32 FtpItemType(const TFtpListItem &item)
{
    switch (item.TypeChar) {
    case 'd': return ditDirectory;
    // A link counts as a directory link only when its target ends in a slash: "pub/" gives
    // ditSymbolicLinkDir, "pub" gives ditSymbolicLink.
    case 'l': return item.LinkTarget.endsWith(QLatin1Char('/')) ? ditSymbolicLinkDir : ditSymbolicLink;
    case 'b': return ditBlockDev;
    case 'c': return ditCharDev;
    case 'p': return ditFIFO;
    case 's': return ditSocket;
    case '-': return ditFile;
    // With no known type character, the parsed directory flag decides.
    default: return item.IsDir ? ditDirectory : ditFile;
    }
}

// Works from the right, so an inserted dot never shifts a position still to come: 1234567 gets
// dots at 4 and then 1, giving "1.234.567". With a minus sign the loop stops at 1 instead of 0, so
// -123456 becomes "-123.456" and not "-.123.456".
QString FtpSizeText(qint64 size)
{
    QString digits = QString::number(size);
    const qsizetype first = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    for (qsizetype i = digits.size() - 3; i > first; i -= 3)
        digits.insert(i, QLatin1Char('.'));
    return digits;
}

QString FtpTypeText(qint32 type)
{
    // The order follows the values of TIdDirItemType, which index this table. A new type needs a
    // name here and a higher bound below.
    static const char *names[] = {"DIR", "File", "SymbLk", "SymbLD", "BlkDev", "ChrDev", "FIFO", "Socket"};
    return type >= 0 && type < 8 ? QString::fromLatin1(names[type]) : QString();
}

QString FtpDateText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    // The short date and the long time of the program's format settings (the time left out
    // at midnight exactly); the zone name a locale's long time may carry is not shown.
    QString dateFmt = TimeFormat.ShortDateFormat;
    QString timeFmt = TimeFormat.LongTimeFormat;
    if (dateFmt.isEmpty())
        dateFmt = QLocale::system().dateFormat(QLocale::ShortFormat);
    if (timeFmt.isEmpty())
        timeFmt = QLocale::system().timeFormat(QLocale::LongFormat);
    // Matches a separate run of "t" with the blanks before it, so "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    timeFmt.remove(zone);
    timeFmt = timeFmt.trimmed();
    // Covers a format that consisted of the zone alone and is now empty.
    if (timeFmt.isEmpty())
        timeFmt = QStringLiteral("hh:mm:ss");
    // The C locale gives English month and day names, whichever locale supplied the pattern.
    const QLocale c = QLocale::c();
    if (date.time() == QTime(0, 0))
        return c.toString(date.date(), dateFmt);
    return c.toString(date, dateFmt + QLatin1Char(' ') + timeFmt);
}

// ---- the listing model ------------------------------------------------------------------------

TFtpListModel::TFtpListModel(TFtpClient_Frame *frame) : QAbstractTableModel(frame), m_frame(frame) {}

// The table is flat: a valid parent is itself a row, which has no children, so it counts 0.
int TFtpListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_nodes.size());
}

int TFtpListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant TFtpListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *names[] = {"Name", "Date", "Size", "Type"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromLatin1(names[section]);
    return {};
}

QVariant TFtpListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_nodes.size())
        return {};
    const TFtpNodeData &n = m_nodes[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return m_frame->Ftp_VSTGetText(n, index.column());
    case Qt::DecorationRole: {
        const qint32 i = m_frame->Ftp_VSTGetImageIndex(n, index.column());
        // The range check also turns the -1 of "no image" into an empty answer, as for the ".."
        // row and the columns after the first.
        if (i >= 0 && i < m_frame->ImageList1.size())
            return m_frame->ImageList1.at(i);
        return {};
    }
    case Qt::FontRole:
    case Qt::ForegroundRole: {
        // One handler sets both font and colour, so either role calls it and returns only its
        // half.
        QFont f;
        QColor c;
        m_frame->Ftp_VSTPaintText(n, f, c);
        if (role == Qt::FontRole)
            return f;
        return c;
    }
    default: return {};
    }
}

// The view has to be told the position before the vector grows. The new row's index is the old
// size: with 3 rows present, it is row 3.
void TFtpListModel::Append(TFtpNodeData &&node)
{
    const int row = int(m_nodes.size());
    beginInsertRows(QModelIndex(), row, row);
    m_nodes.push_back(std::move(node));
    endInsertRows();
}

void TFtpListModel::Clear()
{
    if (m_nodes.empty())
        return;
    beginResetModel();
    m_nodes.clear();
    endResetModel();
}

void TFtpListModel::Repaint()
{
    // An empty model has no last row to name; the index would be built from row -1.
    if (!m_nodes.empty())
        emit dataChanged(index(0, 0), index(int(m_nodes.size()) - 1, 3));
}

// The pointer leads into m_nodes, so it holds only until the next Append or Clear. A row out of
// range, such as the -1 of an invalid index, gives null.
const TFtpNodeData *TFtpListModel::Node(int row) const
{
    return row >= 0 && size_t(row) < m_nodes.size() ? &m_nodes[size_t(row)] : nullptr;
}

// ---- the frame ------------------------------------------------------------------------------

TFtpClient_Frame::TFtpClient_Frame(QWidget *owner, TClSvrSettings &Settings)
    : QWidget(owner), m_handle(this), m_settings(Settings)
{
    setObjectName(QStringLiteral("FtpClient_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Top_Panel = Named(new QWidget(this), "Top_Panel");
    Top_Panel->setFixedHeight(26);
    v->addWidget(Top_Panel);

    FtpDir_Panel = Named(new QWidget(this), "FtpDir_Panel");
    auto *dv = new QVBoxLayout(FtpDir_Panel);
    dv->setContentsMargins(0, 0, 0, 0);
    v->addWidget(FtpDir_Panel, 1);

    m_model = new TFtpListModel(this);
    Ftp_VST = Named(new QTreeView(FtpDir_Panel), "Ftp_VST");
    Ftp_VST->setModel(m_model);
    Ftp_VST->setRootIsDecorated(false);
    // Lets the view measure a single row instead of each one; this holds because all rows use the
    // same font size.
    Ftp_VST->setUniformRowHeights(true);
    Ftp_VST->setItemsExpandable(false);
    Ftp_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    Ftp_VST->setSelectionMode(QAbstractItemView::SingleSelection);
    Ftp_VST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Ftp_VST->setAllColumnsShowFocus(true);
    QPalette p = Ftp_VST->palette();
    p.setColor(QPalette::Base, ColorToQColor(clCream));
    p.setColor(QPalette::Highlight, ColorToQColor(clNavy));
    p.setColor(QPalette::HighlightedText, Qt::white);
    Ftp_VST->setPalette(p);
    QHeaderView *h = Ftp_VST->header();
    h->setStretchLastSection(true);
    h->resizeSection(0, 200);
    h->resizeSection(1, 100);
    h->resizeSection(2, 100);
    h->resizeSection(3, 119);
    dv->addWidget(Ftp_VST);

    QStyle *st = QApplication::style();
    // The positions matter: AddItem stores 0 for a directory and 2 for anything that is not one.
    ImageList1 = {st->standardIcon(QStyle::SP_DirIcon), st->standardIcon(QStyle::SP_FileLinkIcon),
                  st->standardIcon(QStyle::SP_FileIcon)};

    connect(Ftp_VST, &QTreeView::doubleClicked, this, [this] { Ftp_VSTDblClick(); });
}

TFtpClient_Frame::~TFtpClient_Frame()
{
    m_handle.Drop();
    // The worker uses IdFTP1, m_result and the mutex through this frame, so it must have ended
    // before the connection is closed and the members are destroyed.
    cancelJob();
    IdFTP1.Disconnect();
}

bool TFtpClient_Frame::event(QEvent *e)
{
    if (TWinMessageEvent *m = AsWinMessage(e)) {
        // The message carries the job's number, by which jobEnded tells the current job from a
        // cancelled one. Window messages with other codes are swallowed here too.
        if (m->Msg == WM_FTPCLIENT_JOB)
            jobEnded(quint64(m->WParam));
        return true;
    }
    return QWidget::event(e);
}

void TFtpClient_Frame::InitFrame()
{
    // One TFtpNodeData per row and the image handler are the model's; the list starts empty.
    ClearList();
}

// Ends the job before the connection that it uses. The rows stay in the model.
void TFtpClient_Frame::DoneFrame()
{
    cancelJob();
    IdFTP1.Disconnect();
}

bool TFtpClient_Frame::IsRunning() const
{
    // While the first connect is under way the client may not be connected yet, so a running
    // connect job counts as well. m_jobKind keeps its last value after a job and means something
    // only together with m_worker.
    return IdFTP1.Connected() || (m_worker && m_jobKind == jobConnect);
}

void TFtpClient_Frame::logLine(const QString &Text, TLogLevel Level) const
{
    if (MainWindow)
        MainWindow->LogClientMsg(Text, nullptr, Level);
    else
        QueueLog(Text, Level);
}

// The codes sent from this page are 2 with 0, for a connect as well as a disconnect request, and 3
// with 1 when a connect fails.
void TFtpClient_Frame::postMain(WPARAM Code, LPARAM Param) const
{
    if (MainWindow)
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, Code, Param);
}

QString TFtpClient_Frame::safeText(const QString &Text) const
{
    QString t = Text;
    // Replacing an empty string would put "***" between all characters, hence the check. With the
    // password "abc", "530 abc refused" becomes "530 *** refused".
    if (!m_password.isEmpty())
        t.replace(m_password, QStringLiteral("***"));
    return t;
}

void TFtpClient_Frame::SetFtpActive(bool Active)
{
    // A call still running (a directory change) gives way to the new connection.
    cancelJob();
    // Has to come before startJob, which copies the members filled here. Code 2 is posted before
    // the start as well, so a failed start reports its code 3 after it.
    if (Active)
        PrepareConnect();
    logLine(Active ? QStringLiteral("FTP_active") : QStringLiteral("FTP_close"));
    postMain(2, 0);
    if (Active) {
        startJob(jobConnect);
    } else {
        cancelJob();
        IdFTP1.Disconnect();
    }
}

// Takes a snapshot: settings changed while connected count only from the next connect. safeText
// blanks out the password taken here, the one the connection really uses.
void TFtpClient_Frame::PrepareConnect()
{
    m_user = m_settings.FtpUser;
    m_password = m_settings.FtpPw;
    m_host = LongIntToIp(m_settings.IpAddr);
    m_port = quint16(m_settings.FtpPort);
    // No before-bind or connected handlers: the client object has none to replace.
    if (m_settings.Bind) {
        m_bindIp = LongIntToIp(m_settings.BindAddr);
        m_bindPort = quint16(m_settings.BindPort);
    } else {
        // The local port stays as it was.
        m_bindIp.clear();
    }
}

// The caller makes sure that no job is running, either through cancelJob or by checking m_worker.
// The abort flag and the old result are cleared before the thread exists, so nothing left from an
// earlier job can affect this one.
void TFtpClient_Frame::startJob(TJobKind Kind, const QString &Dir)
{
    IdFTP1.ResetAbort();
    {
        std::lock_guard<std::mutex> g(m_resultMutex);
        m_result = TJobResult{};
    }
    m_jobKind = Kind;
    const quint64 seq = ++m_seq;
    const HWND target = m_handle.Handle();
    // The worker gets its own copy of the strings and never reads the members, which
    // PrepareConnect may rewrite on the GUI thread.
    TConnectData c{m_host, m_port, m_bindIp, m_bindPort, m_user, m_password};
    m_worker = std::make_unique<TFuncThread>(
        [this, Kind, Dir, seq, target, c](TFuncThread &) { runJob(Kind, Dir, c, seq, target); });
    if (!m_worker->Start()) {
        // Without this the frame would count as busy from now on, and double-clicks and refreshes
        // would be ignored.
        m_worker.reset();
        logLine(QStringLiteral("FTP worker start failed"), lvError);
        if (Kind == jobConnect) {
            logLine(kGeneralError);
            postMain(3, 1);
        }
    }
}

// On the worker: the network calls of one action, then the result for the GUI thread.
void TFtpClient_Frame::runJob(TJobKind Kind, const QString &Dir, const TConnectData &C, quint64 Seq, HWND Target)
{
    TJobResult r;
    bool go = true;
    switch (Kind) {
    case jobConnect:
        // The log-in is tried only once the connection stands. Connected stays true even if the
        // listing below fails, which is why jobEnded checks both flags.
        go = IdFTP1.Connect(C.Host, C.Port, C.BindIp, C.BindPort) && IdFTP1.Login(C.User, C.Password);
        r.Connected = go;
        break;
    case jobChangeDir:
        go = IdFTP1.ChangeDir(Dir);
        r.DirChanged = go;
        break;
    case jobDirUp:
        go = IdFTP1.ChangeDirUp();
        r.DirChanged = go;
        break;
    case jobList: break;
    }
    // A successful connect or directory change is followed by the listing in the same job, so the
    // GUI thread needs no second round. jobList comes here directly, with go still true.
    if (go)
        r.Listed = IdFTP1.List(r.Items);
    if (!go || !r.Listed)
        r.Error = IdFTP1.LastError();
    r.Done = true;
    {
        std::lock_guard<std::mutex> g(m_resultMutex);
        m_result = std::move(r);
    }
    // Posted only after the result is stored, because the GUI thread fetches it as soon as the
    // message arrives.
    PostMessage(Target, WM_FTPCLIENT_JOB, WPARAM(Seq), 0);
}

// If job 7 is cancelled, m_seq becomes 8 and the next job gets 9, so a late message with 7 matches
// nothing.
void TFtpClient_Frame::cancelJob()
{
    if (!m_worker)
        return;
    IdFTP1.Abort();
    m_worker.reset(); // waits for the worker; the abort makes its call return at once
    ++m_seq;          // its message, still queued, is dropped
    // Only after the worker has ended; lifted earlier, the abort could be missed by the call it
    // was meant to stop.
    IdFTP1.ResetAbort();
    std::lock_guard<std::mutex> g(m_resultMutex);
    m_result = TJobResult{};
}

void TFtpClient_Frame::jobEnded(quint64 Seq)
{
    if (Seq != m_seq || !m_worker)
        return;
    // m_jobKind still describes this job below, since a new one can be started only from this same
    // thread.
    m_worker.reset(); // it has posted its last word: the wait is short
    TJobResult r;
    {
        std::lock_guard<std::mutex> g(m_resultMutex);
        r = std::move(m_result);
        m_result = TJobResult{};
    }
    if (!r.Done)
        return;
    switch (m_jobKind) {
    case jobConnect:
        if (r.Connected && r.Listed) {
            m_loginListing = r.Items; // the after-login event shows them
            IdFTP1AfterClientLogin();
            m_loginListing.clear();
            return;
        }
        // Refused, not logged in, or the listing after the log-in failed: the connection is
        // given up and the frame stays as it was.
        logLine(QStringLiteral("FTP connect failed: ") + safeText(r.Error), lvDebug);
        // Closed before code 3 is posted, so the main window learns of the failure when the
        // connection has already been given up.
        IdFTP1.Disconnect();
        logLine(kGeneralError);
        postMain(3, 1);
        return;
    case jobChangeDir:
    case jobDirUp:
        if (!r.DirChanged) {
            // A failed change is ignored; the listing stays.
            logLine(QStringLiteral("FTP change directory failed: ") + safeText(r.Error), lvDebug);
            return;
        }
        // After a successful change the job has also listed the new directory, so the rest is the
        // same as for a plain listing.
        [[fallthrough]];
    case jobList:
        if (r.Listed) {
            showListing(r.Items);
        } else {
            logLine(QStringLiteral("FTP list failed: ") + safeText(r.Error), lvDebug);
            // The directory may already have changed, and the old rows would then belong to
            // another one; an empty list is shown instead.
            DeleteNodes();
            m_model->Repaint();
        }
        return;
    }
}

void TFtpClient_Frame::IdFTP1AfterClientLogin()
{
    // The connect call has listed the directory right after the log-in (RefreshList's work).
    showListing(m_loginListing);
}

// Replaces all rows and keeps the order of the listing; nothing is sorted here.
void TFtpClient_Frame::showListing(const QList<TFtpListItem> &Items)
{
    DeleteNodes();
    for (const TFtpListItem &it : Items)
        AddItem(GetListItem(it));
    m_model->Repaint();
}

void TFtpClient_Frame::RefreshList()
{
    // While a job runs the rows are left alone, as that job brings its own result. The list is
    // emptied only when there is neither a job nor a connection.
    if (!IdFTP1.Connected() || m_worker) {
        if (!m_worker) {
            DeleteNodes();
            m_model->Repaint();
        }
        return;
    }
    startJob(jobList);
}

void TFtpClient_Frame::DeleteNodes()
{
    m_model->Clear();
}

void TFtpClient_Frame::ClearList()
{
    DeleteNodes();
    m_model->Repaint();
    // Repaint sends nothing for an empty model, so the view is asked directly to redraw.
    Ftp_VST->viewport()->update();
}

// The caller owns the returned object and normally passes it straight to AddItem, which takes it
// over.
TFileInfo *TFtpClient_Frame::GetListItem(const TFtpListItem &Item) const
{
    auto *info = new TFileInfo;
    info->size = Item.Size;
    info->name = Item.Name;
    info->type = FtpItemType(Item);
    info->date = Item.Modified.isValid() ? Item.Modified : QDateTime();
    return info;
}

void TFtpClient_Frame::AddItem(TFileInfo *Info)
{
    if (!Info)
        return;
    // Taken over before the first early return, so the skipped "." entry is freed too.
    std::unique_ptr<TFileInfo> owned(Info);
    if (owned->name == QLatin1String("."))
        return;
    TFtpNodeData n;
    // Links to directories fall in this branch as well: they get the file icon, and a double-click
    // does not enter them.
    if (owned->type != ditDirectory) {
        n.kind = 1;
        n.image = 2;
    } else if (owned->name == QLatin1String("..")) {
        n.kind = 0;
        n.image = -1;
        // The mark makes a double-click go up by jobDirUp instead of changing into a directory by
        // name.
        n.parent = true;
    } else {
        n.kind = 0;
        n.image = 0;
    }
    n.info = std::move(owned);
    m_model->Append(std::move(n));
}

QString TFtpClient_Frame::Ftp_VSTGetText(const TFtpNodeData &Node, int Column) const
{
    if (!Node.info)
        return QString();
    const TFileInfo &i = *Node.info;
    switch (Column) {
    case 0: return i.name;
    case 1: return FtpDateText(i.date);
    case 2: return FtpSizeText(i.size);
    case 3: return FtpTypeText(i.type);
    default: return QString();
    }
}

qint32 TFtpClient_Frame::Ftp_VSTGetImageIndex(const TFtpNodeData &Node, int Column) const
{
    return Column == 0 ? Node.image : -1;
}

void TFtpClient_Frame::Ftp_VSTPaintText(const TFtpNodeData &Node, QFont &Font, QColor &Color) const
{
    // Family comes from the view; size and style are set outright, so rows differ only by the bold
    // maroon of kind 0, which includes "..".
    Font = Ftp_VST->font();
    Font.setPointSize(8);
    Font.setBold(false);
    Font.setItalic(false);
    Font.setUnderline(false);
    Font.setStrikeOut(false);
    Color = Qt::black;
    if (Node.kind == 0) {
        Font.setBold(true);
        Color = ColorToQColor(clMaroon);
    }
}

void TFtpClient_Frame::Ftp_VSTDblClick()
{
    // One call at a time; a double-click while one runs does nothing.
    if (m_worker || !IdFTP1.Connected())
        return;
    // Without a current row the index is invalid, its row is -1 and Node returns null.
    const TFtpNodeData *n = m_model->Node(Ftp_VST->currentIndex().row());
    if (!n || !n->info || n->info->type != ditDirectory)
        return;
    if (n->parent)
        startJob(jobDirUp);
    else
        startJob(jobChangeDir, n->info->name);
}
