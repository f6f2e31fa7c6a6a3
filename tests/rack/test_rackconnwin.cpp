// The rack's connections window from the main window: ClientList_TB of the tree opens the
// rack's window over the focused TCP-server client, the window follows the peers on codes 12
// and 13, Del_TB asks as quoted, closing releases the button, and deleting the client while the
// window is open closes it. The automatic-response thread runs from the show on.
#include "controls/OwnMsgDlg.h"
#include "engine/ui/frm_clientconn.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/frm_connclients.h"
#include "rack/frm_zelrack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "rack/thrdAutoResp_rack.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace racktest;

namespace {

class RackConnWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            m_asked << d.Dlg->windowTitle() + ": " + d.MessageText();
            return m_answer;
        });
        // The rack's name dialog is answered by its own poll.
        auto *poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [poll] {
            if (auto *d = dynamic_cast<TNewRackInstance_Form *>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                d->accept();
            }
        });
        poll->start();
        m_form->AddRack_TB->click();
        m_rack = m_form->FindRackByTab(0);
        ASSERT_NE(m_rack, nullptr);
        m_tree = m_form->TreeFrame(m_rack->Number);
        ASSERT_NE(m_tree, nullptr);
    }
    void TearDown() override
    {
        TMsgDlg::SetAnswerHook(nullptr);
        m_form->close();
        m_form.reset();
        RackConfigDir().clear();
    }

    zeltest::TempHome m_home;
    std::unique_ptr<TZelRack_MainForm> m_form;
    PZelRackListEntry m_rack = nullptr;
    TTreeRack_Frame *m_tree = nullptr;
    QStringList m_asked;
    int m_answer = 1;
};

} // namespace

TEST_F(RackConnWindow, ClientListButtonShowsThePeersOfTheFocusedServerUntilTheClientIsDeleted)
{
    ASSERT_NE(m_form->AutoResp(), nullptr);
    EXPECT_TRUE(m_form->AutoResp()->Running());
    m_tree->AddClients(1, 1, protTcp);
    PRackClientListEntry client = m_rack->Rack->Clients.at(0).get();
    PRackClientListEntry server = m_rack->Rack->Clients.at(1).get();
    server->Client->SetActive(true);
    server->Client->SetDestIpPort(0);
    server->Client->Connect();
    ASSERT_TRUE(server->Client->Connected());
    const int port = server->Client->Connection()->GetLocalPort();

    m_tree->SelectSlots({client});
    EXPECT_FALSE(m_tree->ClientList_TB->isEnabled());
    m_tree->SelectSlots({server});
    ASSERT_TRUE(m_tree->ClientList_TB->isEnabled());
    m_tree->ClientList_TB->click();
    TConn_Form *f = m_form->ConnForm(m_rack->Number);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Connected Clients - ") + m_rack->Rack->Name() + " 127.0.0.1:0");
    EXPECT_FALSE(f->Check_Timer->isActive());
    EXPECT_EQ(f->Model()->Count(), 0);

    // A peer joins (code 12) and leaves (code 13): the rows follow.
    auto peer = std::make_unique<TPeer>(false);
    ASSERT_TRUE(peer->Connect(port));
    ASSERT_TRUE(zeltest::waitFor([&] {
        QCoreApplication::processEvents();
        return f->Model()->Count() == 1;
    }));
    EXPECT_EQ(f->Model()->data(f->Model()->index(0, 1)).toString(), QString::number(peer->Port()));
    peer.reset();
    ASSERT_TRUE(zeltest::waitFor([&] {
        QCoreApplication::processEvents();
        return f->Model()->Count() == 0;
    }));

    // Del_TB asks as quoted; No keeps everything.
    m_answer = 2;
    f->Del_TB->click();
    ASSERT_EQ(m_asked.size(), 1);
    EXPECT_EQ(m_asked.first(), QStringLiteral("Zel-Rack: All in-active clients will be deleted! Are you sure?"));

    // Closing releases the tree's button; opening again shows it again.
    f->close();
    EXPECT_FALSE(m_tree->ClientList_TB->isChecked());
    m_tree->ClientList_TB->click();
    ASSERT_TRUE(f->isVisible());

    // The client deleted while its window is open: the window closes and keeps no peers.
    m_answer = 1;
    m_tree->SelectSlots({server});
    m_tree->DelClient_TB->click();
    ASSERT_EQ(m_rack->Rack->ClientCount(), 1);
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(m_tree->ClientList_TB->isChecked());
    EXPECT_EQ(RackConnSlot(f), -1);
    f->RefillRows();
    EXPECT_EQ(f->Model()->Count(), 0);
}
