// The client's main window as a user sees it at its default size (600 x 500): every value label
// of the header can be read on its field, inactive, active and green; the header's two rows lie
// inside the header frame without covering each other; the toolbar shows every button in its
// order, Messages and Reset from the left, Exit rightmost. The HTTP page's bar can be read and
// its SSL light follows the TLS start. With ZEL_PAGE_SNAPSHOTS set to a directory the window is also written
// there as a PNG.
#include "client/fr_httpclient.h"
#include "client/mainform.h"
#include "controls/BevelLabel.h"
#include "controls/CFrames.h"
#include "controls/CanvasPanelEx.h"
#include "controls/LedLabel.h"
#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/clserv_layout.h"
#include "tests/common/clsvrtest.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <gtest/gtest.h>

using namespace zelclient;

namespace {

class ClientLook : public zeltest::ClSvrWindowTest<TZelServer_MainForm> {
protected:
    void start(const QByteArray &clsvr)
    {
        prepareHome(profiles::Client(), 1, QStringLiteral("ZelClient"));
        ASSERT_TRUE(zeltest::writeFile(ClSvrSettings.ClSvrIniFile, clsvr));
        createWindow();
        showWindow();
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
    void snapshot(const char *state) { zeltest::snapshotLook(form, "ZelClient", state); }
    void checkHeader(const char *state) { zeltest::checkHeaderLook(form, "ZelClient", state); }
};

TEST_F(ClientLook, HeaderIsReadableInEveryStateAndItsRowsApart)
{
    start("[General]\nIpProtocol=1\nBind=1\n");
    ASSERT_EQ(form->size(), QSize(600, 500));
    form->UpdateStatus();
    settle();
    checkHeader("idle");

    // Every value label active (a connection's values), the indicators green.
    form->LocalIpAddr_Label->setMinimumWidth(0);
    SetTimeLabel(form->StartTime_Label, QDateTime::currentDateTime());
    for (TBevelLabel *l : {form->IpAddr_Label, form->IpPort_Label, form->BindAddr_Label, form->BindPort_Label,
                           form->StartTime_Label, form->RcvdData_Label, form->SendData_Label})
        form->SetLabelActive(true, l);
    for (TBevelLabel *l : {form->Ayt_Label, form->Seq_Label, form->Auto_Label, form->Admin_Label, form->MCast_Label})
        SetBevelLabelGreen(l, true);
    form->ReceivedTotal = 1234567;
    form->SentTotal = 1234567890;
    form->UpdateDataCounters();
    settle();
    checkHeader("active");

    // Grey again, as after a disconnect.
    for (TBevelLabel *l : {form->BindAddr_Label, form->BindPort_Label, form->StartTime_Label})
        form->SetLabelActive(false, l);
    for (TBevelLabel *l : {form->Ayt_Label, form->Seq_Label, form->Auto_Label, form->Admin_Label, form->MCast_Label})
        SetBevelLabelGreen(l, false);
    settle();
    checkHeader("inactive");
}

TEST_F(ClientLook, ToolbarShowsEveryButtonInItsOrder)
{
    start("[General]\nIpProtocol=1\n");
    snapshot("toolbar");
    const QList<TCanvasPanelEx *> order = {form->Msg_TB,  form->Reset_TB, form->Log_TB, form->Config_TB,
                                           form->Help_TB, form->About_TB, form->Min_TB, form->Exit_TB};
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
    EXPECT_EQ(form->Msg_TB->x(), 4);
    EXPECT_EQ(form->Exit_TB->x() + form->Exit_TB->width(), form->Top_Panel->width() - 4);
    // The caption on the bar is not covered by the buttons.
    EXPECT_LT(form->Reset_TB->x() + form->Reset_TB->width(), form->Log_TB->x());
}

// The HTTP page's bottom bar at the default size: every caption, counter and indicator can be
// read and fits beside the others, idle, running with large counters, and grey again.
TEST_F(ClientLook, HttpPageBarIsReadable)
{
    start("[General]\nIpProtocol=2\n");
    EXPECT_EQ(form->size(), QSize(600, 500));
    auto *page = form->findChild<THttpClient_Frame *>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isVisibleTo(form));
    auto *bar = page->findChild<QWidget *>(QStringLiteral("Panel1"));
    ASSERT_NE(bar, nullptr);
    settle();
    snapshot("httppage_idle");
    zeltest::checkPanelLook(form, bar);

    page->ML_Label->SetCaption(QStringLiteral("123456/1000"));
    page->Thread_Label->SetCaption(QStringLiteral("1000"));
    for (TBevelLabel *l : {page->Https_Label, page->SSL_Label, page->Auto_Label})
        SetBevelLabelGreen(l, true);
    settle();
    snapshot("httppage_active");
    zeltest::checkPanelLook(form, bar);

    for (TBevelLabel *l : {page->Https_Label, page->SSL_Label, page->Auto_Label})
        SetBevelLabelGreen(l, false);
    settle();
    zeltest::checkPanelLook(form, bar);
    EXPECT_EQ(form->size(), QSize(600, 500));
}

TEST_F(ClientLook, SslLightFollowsTheTlsStart)
{
    start("[General]\nIpProtocol=2\n");
    auto *page = form->findChild<THttpClient_Frame *>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(form->TlsAvailable);
    page->Status_TimerTimer();
    // Green: the light's text in the green look.
    EXPECT_EQ(GetTag(page->SSL_Label), 1);
}

} // namespace
