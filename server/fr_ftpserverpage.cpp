#include "server/fr_ftpserverpage.h"

#include "engine/clserv_actions.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/ui/fr_dirlist.h"
#include "server/mainform.h"

#include <QFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFtpPageFrame::TFtpPageFrame(QWidget *parent, const QString &Name, int ListWidth) : QWidget(parent)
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
    if (ZelServer_MainForm)
        ZelServer_MainForm->LogClientMsg(Line, nullptr, lvInfo);
    else
        QueueLog(Line, lvInfo);
}

void TFtpPageFrame::post(WPARAM Code, LPARAM Param) const
{
    if (ZelServer_MainForm)
        PostMessage(ZelServer_MainForm->Handle(), ProgramProfile().MsgAction, Code, Param);
}

int OpenRegularFile(const QString &Path, int Flags)
{
    const int fd = ::open(QFile::encodeName(Path).constData(), Flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}
