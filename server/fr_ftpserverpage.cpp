/*
 * Builds the panels shared by the FTP and TFTP pages, keeps their directory list current, and runs
 * the common sequence for switching a page's server. A refresh makes a round trip: the GUI thread
 * notes the directory, a reader thread turns its entries into plain rows, and a queued call brings
 * them back to the GUI thread, which alone touches the widgets. Two flags, used only on the GUI
 * thread, keep it to one reader at a time. The remaining routines log, post to the main window and
 * open regular files for transfers.
 */
#include "server/fr_ftpserverpage.h"

#include "engine/clserv_actions.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/trafficlog.h"
#include "core/ui/fr_dirlist.h"
#include "platform/TThread.h"
#include "server/mainform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFtpPageFrame::TFtpPageFrame(QWidget *parent, const QString &Name, int ListWidth)
    : QWidget(parent), m_main(qobject_cast<zelserver::TZelServer_MainForm *>(parent))
{
    setObjectName(Name);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    FtpAction_Panel = new QWidget(this);
    FtpAction_Panel->setObjectName(QStringLiteral("FtpAction_Panel"));
    FtpAction_Panel->hide();
    main->addWidget(FtpAction_Panel);
    FtpDir_Panel = new QWidget(this);
    FtpDir_Panel->setObjectName(QStringLiteral("FtpDir_Panel"));
    m_dirLayout = new QVBoxLayout(FtpDir_Panel);
    m_dirLayout->setContentsMargins(0, 0, 0, 0);
    DirList_Frame1 = new TDirList_Frame(FtpDir_Panel);
    DirList_Frame1->setObjectName(QStringLiteral("DirList_Frame1"));
    DirList_Frame1->Dir_ListView->setColumnWidth(0, 200);
    DirList_Frame1->Dir_ListView->setColumnWidth(1, 100);
    DirList_Frame1->Dir_ListView->setColumnWidth(2, ListWidth);
    m_dirLayout->addWidget(DirList_Frame1, 1);
    main->addWidget(FtpDir_Panel, 1);
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { startDirRead(); });
}

TFtpPageFrame::~TFtpPageFrame()
{
    // A reading thread ends before the frame goes; what it posted is dropped with the frame.
    m_closing = true;
    m_dirReader.reset();
}

// Ten requests during one read only set m_refreshAgain ten times, so they cost a single further
// read.
void TFtpPageFrame::RequestDirRefresh()
{
    if (m_refreshBusy) {
        m_refreshAgain = true;
        return;
    }
    m_refreshBusy = true;
    startDirRead();
}

void TFtpPageFrame::startDirRead()
{
    // Copied here because the reader must not touch the widget; dirRead later compares it with the
    // directory then shown.
    const QString dir = DirList_Frame1->CurrentDir;
    m_dirReader.reset(); // the last one has posted its result and ends
    m_dirReader = std::make_unique<TFuncThread>([this, dir](TFuncThread &) {
        // The entries as TDirList_Frame::FillDirListView lists them.
        QList<TDirRow> rows;
        const QString path = AddTrailingSlash(dir);
        // An empty path reads nothing, and the empty row set then clears the list.
        if (!path.isEmpty()) {
            const QFileInfoList entries =
                QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
            rows.reserve(entries.size());
            // The C locale keeps month names English whatever the system language; with "ap" the
            // hours run to 12, as in "05 Mar 2024 02:30 pm".
            const QLocale c = QLocale::c();
            for (const QFileInfo &fi : entries) {
                // Dot names are left out, which also keeps the temporary files of running uploads
                // off the list.
                if (fi.fileName().startsWith(QLatin1Char('.')))
                    continue;
                TDirRow r;
                r.Name = fi.fileName();
                r.Image = fi.isDir() ? 1 : 2;
                r.Size = fi.isDir() ? QStringLiteral("--") : FormatFileSize(double(fi.size()));
                r.Time = c.toString(fi.lastModified(), QStringLiteral("dd MMM yyyy hh:mm ap"));
                rows.append(std::move(r));
            }
        }
        QMetaObject::invokeMethod(
            this, [this, dir, rows] { dirRead(dir, rows); }, Qt::QueuedConnection);
    });
    // Without a reader no dirRead will come to clear the flags, so they are cleared here; left
    // set, they would turn every later request into a mere note.
    if (!m_dirReader->Start()) {
        QueueLog(QStringLiteral("FTP directory list refresh failed"), lvError);
        m_dirReader.reset();
        m_refreshBusy = m_refreshAgain = false;
    }
}

void TFtpPageFrame::dirRead(const QString &Dir, const QList<TDirRow> &Rows)
{
    if (m_closing)
        return;
    QTreeWidget *list = DirList_Frame1->Dir_ListView;
    // The list may have moved to another directory meanwhile (the user's double click): then
    // this result is stale and the next pass reads the directory it shows now.
    if (Dir == DirList_Frame1->CurrentDir) {
        // The count is compared first, so topLevelItem(i) exists for each row. Rows are matched by
        // position: the same entries in another order count as a change.
        bool same = list->topLevelItemCount() == Rows.size();
        for (qsizetype i = 0; same && i < Rows.size(); ++i) {
            const QTreeWidgetItem *it = list->topLevelItem(int(i));
            const TDirRow &r = Rows[i];
            same = it->text(0) == r.Name && it->text(1) == r.Size && it->text(2) == r.Time &&
                   it->data(0, TDirList_Frame::ImageIndexRole).toInt() == r.Image;
        }
        // An unchanged list is left alone, which preserves the user's selection and scroll
        // position.
        if (!same) {
            list->setUpdatesEnabled(false);
            list->clear();
            QList<QTreeWidgetItem *> items;
            items.reserve(Rows.size());
            for (const TDirRow &r : Rows) {
                auto *item = new QTreeWidgetItem;
                item->setText(0, r.Name);
                item->setData(0, TDirList_Frame::ImageIndexRole, r.Image);
                item->setText(1, r.Size);
                item->setText(2, r.Time);
                items.append(item);
            }
            list->addTopLevelItems(items);
            list->setUpdatesEnabled(true);
        }
    } else {
        m_refreshAgain = true;
    }
    // m_refreshBusy stays true through the pause, so a request arriving then cannot start a second
    // reader; it sets m_refreshAgain and brings one more pass after the next read.
    if (m_refreshAgain) {
        m_refreshAgain = false;
        m_refreshTimer->start(DirRefreshPauseMs);
    } else {
        m_refreshBusy = false;
    }
}

QString PeerLogText(const QString &Text)
{
    QString out;
    AppendTrafficText(out, Text.toUtf8());
    return out;
}

void TFtpPageFrame::SetRunning(bool Active)
{
    if (Active || IsRunning())
        SwitchServer(Active);
    else
        Deactivate();
}

void TFtpPageFrame::switchServer(bool Active, const QString &Line, const QString &Proto,
                                 const std::function<void()> &Setup, const std::function<bool(int *, QString *)> &Start)
{
    if (Active)
        Setup();
    // Logged before the outcome is known, so a failed start shows this line first and its error
    // lines after it.
    log(Line);
    post(ActDataActivity);
    if (!Active) {
        Deactivate();
        return;
    }
    int err = 0;
    QString text;
    if (!Start(&err, &text)) {
        log(QStringLiteral("General Error : activate ") + Proto + QStringLiteral(" - try to start as Admin"));
        QueueLog(Proto + QStringLiteral(" start failed: ") + text, lvError);
        post(ActErrorLed, 1);
    }
}

void TFtpPageFrame::log(const QString &Line) const
{
    if (m_main)
        m_main->LogClientMsg(Line, nullptr, lvInfo);
    else
        QueueLog(Line, lvInfo);
}

void TFtpPageFrame::post(WPARAM Code, LPARAM Param) const
{
    if (m_main)
        PostMessage(m_main->Handle(), ProgramProfile().MsgAction, Code, Param);
}

// The caller owns the returned descriptor and must close it. O_NOFOLLOW covers only the last path
// component, so links in parent directories are still followed and the path must be resolved
// beforehand. The mode 0644, less the umask, matters only when Flags contains O_CREAT.
int OpenRegularFile(const QString &Path, int Flags)
{
    const int fd = ::open(QFile::encodeName(Path).constData(), Flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return -1;
    // Checking the open descriptor rather than the path ensures that the file tested is the file
    // returned, even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Clears only O_NONBLOCK and keeps the other status flags, so transfers get an ordinary
    // blocking descriptor.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}
