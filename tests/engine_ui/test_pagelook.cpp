// The sending pages and the automatic-response page as the main window shows them at its default
// size (600 x 500: a page of about 590 x 255 inside the page control): every label's text stands
// out from the field it is drawn on, every LED has its caption, and no button, value field or
// label is narrower than its text needs. With ZEL_PAGE_SNAPSHOTS set to a directory each page
// is also written there as a PNG.
#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "core/mainwindow_intf.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/fr_Ayt.h"
#include "engine/ui/frIpcClient.h"
#include "engine/ui/fr_autoresp.h"
#include "engine/ui/fr_listMsg.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/fr_singlemsg.h"
#include "tests/common/looktest.h"
#include "tests/engine_ui/uitestutil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

class LookWindow : public QObject, public TClSvrMainWindow {
public:
    LookWindow() : m_handle(RegisterWindowHandle(this)) {}
    HWND Handle() const override { return m_handle; }
    void LogClientMsg(const QString &, PClientListEntry, TLogLevel) override {}
    void SendToClient(const QString &, const QString &, bool, PClientListEntry, PDataPacket) override {}
    bool IsConnectionActive() const override { return true; }
    void ArrangeLogPanel() override {}
    void ShowBorderPanels() override {}
    TClSvrPageFrame *PageFrame(TClSvrPage) const override { return nullptr; }

private:
    HWND m_handle;
};

using zeltest::neededWidth;
using zeltest::textContrast;

class PageLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainWindow = &win;
        ClSvrMainForm = &win;
        CreateSendTimers(
            win, &owner, [] {}, [] {});
        host.setObjectName(QStringLiteral("host"));
        auto *v = new QVBoxLayout(&host);
        v->setContentsMargins(3, 0, 3, 0);
        tabs = new QTabWidget(&host);
        v->addWidget(tabs);
        // The page control's share of the main window at 600 x 500.
        host.resize(600, 290);
    }
    void TearDown() override
    {
        MainWindow = nullptr;
        ClSvrMainForm = nullptr;
        ClearAutoList();
    }
    // Places the page in the page control and shows it at the default size.
    void show(QWidget *page, const QString &caption, const QString &state = QString())
    {
        tabs->addTab(page, caption);
        tabs->setCurrentWidget(page);
        host.show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QByteArray dir = qgetenv("ZEL_PAGE_SNAPSHOTS");
        if (!dir.isEmpty())
            host.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + page->objectName() + state +
                             QStringLiteral(".png"));
        if (qEnvironmentVariableIsSet("ZEL_PAGE_GEOMETRY"))
            for (QWidget *w : page->findChildren<QWidget *>())
                if (w->isVisibleTo(page) && !w->objectName().isEmpty())
                    std::printf("%s %s %d,%d %dx%d need %d\n", w->metaObject()->className(),
                                qPrintable(w->objectName()), w->mapTo(page, QPoint(0, 0)).x(),
                                w->mapTo(page, QPoint(0, 0)).y(), w->width(), w->height(), neededWidth(w));
    }
    // Every shown label's text can be read on its field and fits; every shown button and value
    // field is as wide as its text needs; every LED has its caption ("<LED>_Caption", or the
    // label Captions names; the processor bar's LED is captioned by the processor's name).
    void checkPage(QWidget *page, const char *state, const QMap<QString, QString> &Captions = {})
    {
        SCOPED_TRACE(state);
        for (TBevelLabel *l : page->findChildren<TBevelLabel *>()) {
            if (!l->isVisibleTo(page) || l->Caption().isEmpty())
                continue;
            const QString caption = l->Caption();
            EXPECT_GE(textContrast(page, l, [&](bool on) { l->SetCaption(on ? caption : QString()); }), 3.0)
                << qPrintable(l->objectName()) << " \"" << qPrintable(caption) << "\"";
        }
        for (QLabel *l : page->findChildren<QLabel *>()) {
            if (!l->isVisibleTo(page) || l->text().isEmpty())
                continue;
            const QString text = l->text();
            EXPECT_GE(textContrast(page, l, [&](bool on) { l->setText(on ? text : QString()); }), 3.0)
                << qPrintable(l->objectName()) << " \"" << qPrintable(text) << "\"";
        }
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(page))
                continue;
            const int need = neededWidth(w);
            EXPECT_GE(w->width(), need) << qPrintable(w->metaObject()->className()) << " "
                                        << qPrintable(w->objectName());
            // Nothing is cut by the panel it sits on, nor reaches past the page's right edge.
            if (need > 0 && w->parentWidget() != page) {
                EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                    << qPrintable(w->objectName()) << " in " << qPrintable(w->parentWidget()->objectName());
            }
            EXPECT_LE(w->mapTo(page, QPoint(w->width(), 0)).x(), page->width()) << qPrintable(w->objectName());
        }
        for (TLedLabel *led : page->findChildren<TLedLabel *>()) {
            bool inBar = false;
            for (QWidget *p = led->parentWidget(); p && p != page; p = p->parentWidget())
                inBar = inBar || dynamic_cast<TPreProcessor_Frame *>(p) != nullptr;
            if (!led->isVisibleTo(page) || inBar)
                continue;
            auto *cap = page->findChild<QLabel *>(
                Captions.value(led->objectName(), led->objectName() + QStringLiteral("_Caption")));
            ASSERT_NE(cap, nullptr) << qPrintable(led->objectName());
            EXPECT_TRUE(cap->isVisibleTo(page));
            EXPECT_FALSE(cap->text().isEmpty());
        }
    }
    uitest::ConfigHome home;
    LookWindow win;
    QObject owner;
    QWidget host;
    QTabWidget *tabs = nullptr;
};

TEST_F(PageLook, SingleMessagePageInMessageAndFileMode)
{
    TClSvrSettings own;
    own.ManuMsg = QStringLiteral("48656C6C6F");
    own.ManuHex = true;
    own.Manu_MsgMode = true;
    own.Manu_TextFile = true;
    const QString file = home.Home.file("send.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 200; ++i)
            f.write("a line of the file to send\r\n");
    }
    own.Manu_FileNameTxt = file;
    auto *f = new TSingleMsg_Frame(nullptr, nullptr, own);
    f->InitFrame();
    show(f, QStringLiteral("Message"));
    checkPage(f, "message mode");
    const int settingsTop = f->Settings_TB->mapTo(f, QPoint(0, 0)).y();
    f->File_RB->click();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    show(f, QStringLiteral("Message"), QStringLiteral("_file"));
    checkPage(f, "file mode");
    // The file rows follow one another without empty bands between them.
    auto top = [&](QWidget *w) { return w->mapTo(f, QPoint(0, 0)).y(); };
    EXPECT_LE(top(f->File_TB) - (top(f->File_ProgressBar) + f->File_ProgressBar->height()), 12);
    EXPECT_LE(top(f->Pcktdelay_SpinEdit) - (top(f->File_TB) + f->File_TB->height()), 12);
    // The title row stays where it was in message mode.
    EXPECT_EQ(top(f->Settings_TB), settingsTop);
    f->DoneFrame();
}

TEST_F(PageLook, KeepAlivePage)
{
    TClSvrSettings own;
    own.AytMsg = QStringLiteral("41424344");
    own.AytTime = 5000;
    auto *f = new TAYT_Frame(nullptr, nullptr, own);
    f->InitFrame();
    show(f, QStringLiteral("Keep-Alive"));
    checkPage(f, "keep-alive");
    EXPECT_EQ(f->AytTime_SpinEdit->text(), QStringLiteral("5000"));
    f->DoneFrame();
}

TEST_F(PageLook, SequencePageAndItsDirectActSwitch)
{
    TClSvrSettings own;
    own.SeqListFn = home.Home.file("none.xml");
    auto *f = new TListMsg_Frame(nullptr, own);
    f->InitFrame();
    show(f, QStringLiteral("Sequence"));
    checkPage(f, "sequence");
    EXPECT_EQ(f->SendFmt_Frame1->Bin_RB->text(), QStringLiteral("Direct"));
    EXPECT_EQ(f->SendFmt_Frame1->Text_RB->text(), QStringLiteral("Act"));
    f->DoneFrame();
}

TEST_F(PageLook, IpcPage)
{
    TClSvrSettings own;
    own.IpcDatMsg = QStringLiteral("6162");
    auto *f = new TIpcClient_Frame(nullptr, nullptr, own);
    f->InitFrame();
    show(f, QStringLiteral("IPC"));
    checkPage(f, "ipc");
    f->DoneFrame();
}

TEST_F(PageLook, AutomaticResponsePage)
{
    TClSvrSettings own;
    own.AutoListFn = home.Home.file("autolist.xml");
    auto *f = new TAutoResp_Frame(nullptr, own);
    f->InitFrame();
    show(f, QStringLiteral("Auto-Response"));
    checkPage(f, "automatic response", {{"Resp_LED", "Label6"}, {"Data_LED", "Label7"}});
    f->DoneFrame();
}

} // namespace
