// The server's main window as a user sees it at its default size (600 x 500): every value label
// of the header can be read on its field, inactive, active and green, and lies inside the header
// frame without covering another; the toolbar shows every button in its order; with HTTP chosen
// the window keeps its size and the HTTP page's bar can be read; a running web,
// FTP or TFTP server shows the address it listens on. With ZEL_PAGE_SNAPSHOTS set to a directory
// the window is also written there as a PNG.
#include "controls/BevelLabel.h"
#include "controls/CFrames.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "controls/ctrltypes.h"
#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/ui/formgeometry.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/clserv_layout.h"
#include "server/fr_httpserver.h"
#include "server/mainform.h"
#include "server/startup.h"
#include "tests/common/clsvrtest.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <cstdio>
#include <gtest/gtest.h>

using namespace zelserver;

namespace {

class ServerLook : public zeltest::ClSvrWindowTest<TZelServer_MainForm> {
protected:
    void start(const QByteArray &clsvr, const QByteArray &server = QByteArray())
    {
        prepareHome(profiles::Server(), 2, QStringLiteral("zelserver"));
        ASSERT_TRUE(zeltest::writeFile(ClSvrSettings.ClSvrIniFile, clsvr));
        ASSERT_TRUE(zeltest::writeFile(IniFileName, server));
        // Another test beside this one may hold the number: take the next free one.
        for (int i = 0; i < 50 && SimpleIPCServerRunning(ServerLockId(instance)); ++i)
            SetInstanceNo(++instance);
        createWindow();
        showWindow();
        // The window as it opens without a stored geometry.
        form->resize(600, 500);
        settle();
    }
    void TearDown() override
    {
        closeWindow();
        DoneClSvrDefs();
    }
    void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void snapshot(const char *state) { zeltest::snapshotLook(form, "ZelServer", state); }
    void checkHeader(const char *state) { zeltest::checkHeaderLook(form, "ZelServer", state); }
};

TEST_F(ServerLook, HeaderIsReadableInEveryState)
{
    start("[General]\nIpProtocol=1\nBind=1\n");
    form->UpdateStatus();
    settle();
    checkHeader("idle");

    // The values of a running server with a client, the indicators green.
    form->LocalIpAddr_Label->SetCaption(QStringLiteral("127.0.0.1"));
    form->Conn_Label->SetCaption(QStringLiteral("12"));
    SetTimeLabel(form->StartTime_Label, QDateTime::currentDateTime());
    for (TBevelLabel *l : {form->LocalIpAddr_Label, form->Conn_Label, form->BindAddr_Label, form->StartTime_Label,
                           form->IpPort_Label, form->RcvdData_Label, form->SendData_Label})
        form->SetLabelActive(true, l);
    for (TBevelLabel *l : {form->Ayt_Label, form->Seq_Label, form->Auto_Label, form->Admin_Label, form->MCast_Label})
        SetBevelLabelGreen(l, true);
    form->ReceivedTotal = 1234567;
    form->SentTotal = 1234567890;
    form->UpdateDataCounters();
    settle();
    checkHeader("active");

    for (TBevelLabel *l : {form->LocalIpAddr_Label, form->Conn_Label, form->BindAddr_Label, form->StartTime_Label})
        form->SetLabelActive(false, l);
    for (TBevelLabel *l : {form->Ayt_Label, form->Seq_Label, form->Auto_Label, form->Admin_Label, form->MCast_Label})
        SetBevelLabelGreen(l, false);
    settle();
    checkHeader("inactive");
}

// The indicators that are off (AYT, Seq, Auto, MCast, and the send format's Bin and LF) read at
// least 4.5:1: the thin strokes of their small font never reach the full font colour, so the
// font colour itself stands 7:1 from every part of the field under the caption.
TEST_F(ServerLook, OffIndicatorsAreReadableAcrossTheirWholeField)
{
    start("[General]\nIpProtocol=1\n");
    form->UpdateStatus();
    settle();
    QList<TBevelLabel *> off;
    for (TBevelLabel *l : {form->Ayt_Label, form->Seq_Label, form->Auto_Label, form->Admin_Label, form->MCast_Label})
        if (l && l->isVisibleTo(form) && GetTag(l) == 0)
            off << l;
    for (TBevelLabel *l : form->findChildren<TBevelLabel *>(QStringLiteral("Bin_Label")))
        if (l->isVisibleTo(form) && GetTag(l) == 0)
            off << l;
    for (TBevelLabel *l : form->findChildren<TBevelLabel *>(QStringLiteral("CrProp_Label")))
        if (l->isVisibleTo(form) && GetTag(l) == 0)
            off << l;
    ASSERT_GE(off.size(), 5);
    for (TBevelLabel *l : off)
        EXPECT_GE(zeltest::captionFieldContrast(form, l), 7.0)
            << qPrintable(l->objectName()) << " \"" << qPrintable(l->Caption()) << "\"";
}

// At the default size every page tab shows whole, with no scroll arrows.
TEST_F(ServerLook, PageTabsFitTheDefaultWidth)
{
    start("[General]\nIpProtocol=1\n");
    QTabBar *bar = form->Msg_PageControl->tabBar();
    ASSERT_GE(bar->count(), 5);
    EXPECT_LE(bar->sizeHint().width(), form->Msg_PageControl->width());
    const QRect last = bar->tabRect(bar->count() - 1);
    EXPECT_LE(bar->mapTo(form, last.topRight()).x(),
              form->Msg_PageControl->mapTo(form, QPoint(form->Msg_PageControl->width(), 0)).x());
    for (QToolButton *arrow : bar->findChildren<QToolButton *>())
        EXPECT_FALSE(arrow->isVisible());
}

// Opened with the log shown, the window docks the log in its panel before it shows it: no window
// of its own flashes up at start, and the place stored for the floating log is kept.
TEST_F(ServerLook, ALogShownAtStartIsDockedBeforeItIsShown)
{
    SetProgramProfile(profiles::Server());
    for (int i = 0; i < 50 && SimpleIPCServerRunning(ServerLockId(instance)); ++i)
        ++instance;
    prepareHome(profiles::Server(), 2, QStringLiteral("zelserver"));
    TLogProperties shown;
    shown.ShowLog = true;
    ASSERT_TRUE(WriteLogIni(LogIniFile, shown));
    const QString place = QStringLiteral("main_log_") + QString::number(instance);
    SaveFormGeometry(place, 40, 70, 510, 320);
    zeltest::WindowShowWatch watch("TLog_Form");
    createWindow();
    showWindow();
    settle();
    ASSERT_TRUE(Log_Form);
    EXPECT_EQ(watch.Shown, 0);
    EXPECT_FALSE(Log_Form->isWindow());
    EXPECT_TRUE(Log_Form->isVisible());
    qint32 top = 0, left = 0, w = 0, h = 0;
    ASSERT_TRUE(LoadFormGeometry(place, top, left, w, h));
    EXPECT_EQ(QRect(left, top, w, h), QRect(70, 40, 510, 320));
}

TEST_F(ServerLook, ToolbarShowsEveryButtonInItsOrder)
{
    start("[General]\nIpProtocol=1\n");
    const QList<TCanvasPanelEx *> order = {form->Clients_TB, form->Msg_TB,    form->Reset_TB,
                                           form->Log_TB,     form->Config_TB, form->Help_TB,
                                           form->About_TB,   form->Min_TB,    form->Exit_TB};
    const QRect bar = form->Top_Panel->rect();
    for (int i = 0; i < order.size(); ++i) {
        TCanvasPanelEx *b = order[i];
        EXPECT_TRUE(b->isVisibleTo(form)) << qPrintable(b->objectName());
        EXPECT_TRUE(bar.contains(b->geometry())) << qPrintable(b->objectName());
        if (i > 0) {
            EXPECT_GT(b->x(), order[i - 1]->x() + order[i - 1]->width() - 1)
                << qPrintable(order[i - 1]->objectName()) << " before " << qPrintable(b->objectName());
        }
    }
    EXPECT_EQ(form->Exit_TB->x() + form->Exit_TB->width(), form->Top_Panel->width() - 4);
}

// With HTTP chosen the window keeps its default size, and the HTTP page's bottom bar shows
// every caption and counter readably beside each other: idle, with large counters and the
// indicators green, and grey again.
TEST_F(ServerLook, HttpPageKeepsTheDefaultSizeAndItsBarIsReadable)
{
    start(QStringLiteral("[General]\nIpProtocol=%1\n").arg(qint32(protHttp)).toUtf8());
    auto *page = dynamic_cast<THttpServer_Frame *>(form->PageFrame(pgHttp));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->Server(), nullptr);
    ASSERT_TRUE(page->isVisibleTo(form));
    EXPECT_EQ(form->size(), QSize(600, 500));
    page->ShowStatus();
    settle();
    snapshot("httppage_idle");
    zeltest::checkPanelLook(form, page->Bottom_Panel);

    page->Server()->HttpRequestCount = 1234567;
    page->Server()->HttpResponseCount = 1234567;
    page->ShowStatus();
    page->HandleAction(hncThreads, 256);
    for (TBevelLabel *l : {page->HTTPS_Label, page->SSL_Label})
        SetBevelLabelGreen(l, true);
    settle();
    snapshot("httppage_active");
    zeltest::checkPanelLook(form, page->Bottom_Panel);

    for (TBevelLabel *l : {page->HTTPS_Label, page->SSL_Label})
        SetBevelLabelGreen(l, false);
    settle();
    zeltest::checkPanelLook(form, page->Bottom_Panel);
    EXPECT_EQ(form->size(), QSize(600, 500));
}

// A running web, FTP or TFTP server shows the address it listens on, in the active look.
class ServerServiceLook : public ServerLook, public ::testing::WithParamInterface<TIpProtocol> {};

TEST_P(ServerServiceLook, RunningServiceShowsItsListeningAddress)
{
    const TIpProtocol protocol = GetParam();
    const QString www = home.file(QStringLiteral("www")), ftp = home.file(QStringLiteral("ftp"));
    QDir().mkpath(www);
    QDir().mkpath(ftp);
    // Bound to 127.0.0.2 (IpAddr 2130706434), so the address is not the default one.
    start(QStringLiteral("[General]\nIpProtocol=%1\nBind=1\nIpAddr=2130706434\nFtpPort=%2\n")
              .arg(qint32(protocol))
              .arg(zeltest::freePort())
              .toUtf8(),
          QStringLiteral("[General]\nHttpPort=%1\nTFtpPort=%2\nHttpRoot=%3/\nFtpRoot=%4/\n")
              .arg(zeltest::freePort())
              .arg(zeltest::freePort())
              .arg(www, ftp)
              .toUtf8());
    const TClSvrPage page = protocol == protHttp ? pgHttp : protocol == protFtp ? pgFtp : pgTftp;
    ASSERT_NE(form->PageFrame(page), nullptr);
    form->Connect_TBClick();
    ASSERT_TRUE(zeltest::waitFor([&] { return form->PageFrame(page)->IsRunning(); }));
    form->UpdateStatus();
    settle();
    EXPECT_EQ(form->LocalIpAddr_Label->Caption(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(form->LocalIpAddr_Label->FontColor(), 0x80FFFF);
    checkHeader(protocol == protHttp ? "http" : protocol == protFtp ? "ftp" : "tftp");
    form->Connect_TBClick();
}

INSTANTIATE_TEST_SUITE_P(Services, ServerServiceLook, ::testing::Values(protHttp, protFtp, protTFtp),
                         [](const ::testing::TestParamInfo<TIpProtocol> &i) {
                             return std::string(i.param == protHttp ? "Http" : i.param == protFtp ? "Ftp" : "Tftp");
                         });

} // namespace
