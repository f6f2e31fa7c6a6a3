/*
 * Builds the TFTP page and switches its UDP binding on and off. The registration hands the main
 * window's page code a factory under pgTftp. SetTftpActive carries all control: it logs the new
 * state, posts code 2 to the main window and then closes or opens the client, and a failed open
 * adds log lines and code 3. Both helpers check MainWindow first: without it, log text is queued
 * and messages are dropped.
 */
#include "client/fr_tftpclient.h"
#include "platform/errnotext.h"

#include "controls/colorutil.h"
#include "core/datadefs_log.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "engine/ui/clserv_widgets.h"
#include "platform/winmsg.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

// The factory ignores the processor slot and the settings value, so the page works with the fixed
// port and time-out set in its constructor.
ZEL_REGISTER_CLSVR_PAGE(pgTftp, [](QWidget *owner, PClSvrPreProcessor, TClSvrSettings &) -> TClSvrPageFrame * {
    return new TTftpClient_Frame(owner);
});

namespace {

// Tabs of a fixed width.
class TFixedTabBar : public QTabBar {
public:
    TFixedTabBar(int width, QWidget *parent) : QTabBar(parent), m_width(width) {}

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize s = QTabBar::tabSizeHint(index);
        s.setWidth(m_width);
        return s;
    }

private:
    int m_width;
};

class TPageControl : public QTabWidget {
public:
    // The tab bar is replaced before the first page is added, as QTabWidget requires.
    TPageControl(int tabWidth, QWidget *parent) : QTabWidget(parent) { setTabBar(new TFixedTabBar(tabWidth, this)); }
};

void logLine(const QString &text)
{
    if (MainWindow)
        MainWindow->LogClientMsg(text, nullptr, lvInfo);
    else
        QueueLog(text, lvInfo);
}

void postMain(WPARAM code, LPARAM param)
{
    if (MainWindow)
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgAction, code, param);
}

} // namespace

TTftpClient_Frame::TTftpClient_Frame(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TftpClient_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Top_Panel = Named(new QWidget(this), "Top_Panel");
    Top_Panel->setFixedHeight(26);
    v->addWidget(Top_Panel);

    PageControl1 = Named(new TPageControl(150, this), "PageControl1");
    QFont bold = PageControl1->font();
    bold.setBold(true);
    PageControl1->setFont(bold);
    auto page = [this](const char *sheet, const char *panel, const QString &caption, QWidget *&panelOut) {
        QWidget *s = Named(new QWidget(PageControl1), sheet);
        auto *l = new QVBoxLayout(s);
        l->setContentsMargins(0, 0, 0, 0);
        panelOut = Named(new QWidget(s), panel);
        panelOut->setAutoFillBackground(true);
        QPalette p = panelOut->palette();
        p.setColor(QPalette::Window, ColorToQColor(15790321));
        panelOut->setPalette(p);
        l->addWidget(panelOut);
        PageControl1->addTab(s, caption);
        return s;
    };
    TabSheet1 = page("TabSheet1", "Panel1", QStringLiteral("GET Files"), Panel1);
    TabSheet2 = page("TabSheet2", "Panel2", QStringLiteral("PUT Files"), Panel2);
    v->addWidget(PageControl1, 1);

    // Port 69 and a receive time-out of 4000 ms; no host is given.
    IdTrivialFTPClient.Port = 69;
    IdTrivialFTPClient.ReceiveTimeoutMs = 4000;
}

void TTftpClient_Frame::SetTftpActive(bool Active)
{
    if (Active)
        PrepareConnect();
    logLine(Active ? QStringLiteral("TFTP active") : QStringLiteral("TFTP close"));
    postMain(2, 0);
    // A close ends here; what follows is the open and its failure path.
    if (!Active) {
        IdTrivialFTPClient.Close();
        return;
    }
    int err = 0;
    // On failure err holds the errno for the debug line, and code 3 with parameter 1 follows the
    // code 2 already posted, so the main window sees both in that order.
    if (!IdTrivialFTPClient.Open(QString(), 0, &err)) {
        if (MainWindow)
            MainWindow->LogClientMsg(QStringLiteral("TFTP open failed: ") + ErrnoText(err), nullptr, lvDebug);
        logLine(QStringLiteral("General Error : connect TFTP - try to start as Admin"));
        postMain(3, 1);
    }
}
