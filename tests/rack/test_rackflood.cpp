// Rack clients freed while they work: a TCP and a UDP server flooded by loopback peers, and a
// TCP client whose reconnection is queued, are deleted from the tree and with their rack while
// the peers go on sending. Nothing may touch a freed client afterwards (the sanitizer run of
// the whole suite watches this test): the posted notices of the gone slots do nothing, the
// reconnection list forgets them, and the other clients keep receiving.
#include "controls/OwnMsgDlg.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace racktest;

namespace {

// Peers that send to a port until stopped: TCP peers each on a connection of their own, UDP
// peers from sockets of their own. A peer whose server went keeps trying without failing.
class TFlood {
public:
    TFlood(bool Udp, int Port, int Peers)
    {
        for (int i = 0; i < Peers; ++i)
            m_threads.emplace_back([this, Udp, Port] {
                TPeer p(Udp);
                if (!Udp && !p.Connect(Port))
                    return;
                const QByteArray block("flood-block\n");
                for (qint64 n = 1; !m_stop.load(); ++n) {
                    const bool sent = p.Send(block, Udp ? Port : 0);
                    if (sent)
                        ++Sent;
                    // A short breath now and then keeps the flood from starving a loaded machine.
                    if (!sent || n % 32 == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    ~TFlood() { Stop(); }
    void Stop()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            if (t.joinable())
                t.join();
    }
    std::atomic<qint64> Sent{0};

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

class RackFlood : public ::testing::Test {
protected:
    void SetUp() override
    {
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
        TMsgDlg::SetAnswerHook([](TMsgDlg &) { return 1; }); // Yes to every delete question
        for (int i = 0; i < 2; ++i) {
            answerOnce();
            m_form->AddRack_TB->click();
        }
        ASSERT_EQ(m_form->Rack_PageControl->count(), 2);
    }
    void TearDown() override
    {
        TMsgDlg::SetAnswerHook(nullptr);
        m_form->close();
        m_form.reset();
        RackConfigDir().clear();
    }
    // Accepts the next "Setup Rack-Instance" dialog.
    static void answerOnce()
    {
        auto *poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [poll] {
            auto *d = dynamic_cast<TNewRackInstance_Form *>(QApplication::activeModalWidget());
            if (!d)
                return;
            poll->stop();
            poll->deleteLater();
            d->accept();
        });
        poll->start();
    }
    // A started client of the rack on tab Tab, listening on a free port (servers) or toward Port.
    PRackClientListEntry addStarted(int Tab, TIpProtocol Prot, bool Server, int Port = 0)
    {
        PZelRackListEntry rack = m_form->FindRackByTab(Tab);
        TTreeRack_Frame *tree = m_form->TreeFrame(rack->Number);
        tree->AddClients(Server ? 0 : 1, Server ? 1 : 0, Prot);
        PRackClientListEntry s = rack->Rack->Clients.back().get();
        s->Client->SetActive(true);
        s->Client->SetDestIpPort(Port);
        s->Client->Connect();
        return s;
    }
    static int listenPort(PRackClientListEntry s)
    {
        return s->Client->Connection() ? s->Client->Connection()->GetLocalPort() : 0;
    }
    bool reconnectQueued(qint32 Index)
    {
        for (const TReconnectListEntry &e : m_form->ReconnectList())
            if (e.SlotIndex == Index)
                return true;
        return false;
    }

    zeltest::TempHome m_home;
    std::unique_ptr<TZelRack_MainForm> m_form;
};

} // namespace

TEST_F(RackFlood, ClientsAndARackDeletedWhilePeersFloodThemAndAReconnectionIsQueued)
{
    // Rack 0: a TCP server and a UDP server under flood, and a TCP client with Re-Connect toward
    // a port nobody listens on. Rack 1: the same two servers under flood.
    PRackClientListEntry tcp0 = addStarted(0, protTcp, true);
    PRackClientListEntry udp0 = addStarted(0, protUdp, true);
    TPeer closed(false); // bound, never listening: a connect to it is refused
    PRackClientListEntry recon = nullptr;
    {
        PZelRackListEntry rack = m_form->FindRackByTab(0);
        m_form->TreeFrame(rack->Number)->AddClients(1, 0, protTcp);
        recon = rack->Rack->Clients.back().get();
        recon->Client->SetActive(true);
        recon->Client->Reconnect = true;
        recon->Client->SetReconnectTime(60000); // stays queued while the test runs
        recon->Client->SetDestIpPort(closed.Port());
        recon->Client->Connect();
    }
    PRackClientListEntry tcp1 = addStarted(1, protTcp, true);
    PRackClientListEntry udp1 = addStarted(1, protUdp, true);
    for (PRackClientListEntry s : {tcp0, udp0, tcp1, udp1})
        ASSERT_GT(listenPort(s), 0);

    TFlood floodTcp0(false, listenPort(tcp0), 3), floodUdp0(true, listenPort(udp0), 3);
    TFlood floodTcp1(false, listenPort(tcp1), 3), floodUdp1(true, listenPort(udp1), 3);
    for (PRackClientListEntry s : {tcp0, udp0, tcp1, udp1})
        ASSERT_TRUE(zeltest::waitFor([&] { return s->Client->RcvdData() > 10000; }, 30000))
            << qPrintable(s->Client->LogPrefix());
    const qint32 reconIdx = recon->Index;
    ASSERT_TRUE(zeltest::waitFor([&] { return reconnectQueued(reconIdx); }, 30000));

    // From the tree of rack 0: the flooded TCP server, then the queued client.
    PZelRackListEntry rack0 = m_form->FindRackByTab(0);
    TTreeRack_Frame *tree0 = m_form->TreeFrame(rack0->Number);
    const qint32 tcp0Idx = tcp0->Index;
    tree0->SelectSlots({tcp0});
    tree0->DelClient_TB->click();
    EXPECT_EQ(rack0->Rack->FindByIndex(tcp0Idx), nullptr);
    tree0->SelectSlots({recon});
    tree0->DelClient_TB->click();
    EXPECT_EQ(rack0->Rack->FindByIndex(reconIdx), nullptr);
    EXPECT_FALSE(reconnectQueued(reconIdx));
    // The notices the gone clients posted before they went are handled now and do nothing.
    zeltest::waitFor([] { return false; }, 300);

    // Rack 1 goes whole while both its servers are flooded.
    m_form->Rack_PageControl->setCurrentIndex(1);
    const qint32 rack1No = m_form->FindRackByTab(1)->Number;
    m_form->DelRack_TB->click();
    EXPECT_EQ(m_form->Rack_PageControl->count(), 1);
    EXPECT_EQ(m_form->TreeFrame(rack1No), nullptr);
    zeltest::waitFor([] { return false; }, 300);

    // What is left still works: the UDP server of rack 0 goes on counting.
    const qint64 before = udp0->Client->RcvdData();
    EXPECT_TRUE(zeltest::waitFor([&] { return udp0->Client->RcvdData() > before; }, 30000));
    for (TFlood *f : {&floodTcp0, &floodUdp0, &floodTcp1, &floodUdp1})
        f->Stop();
    EXPECT_GT(floodTcp0.Sent.load(), 0);
    EXPECT_GT(floodUdp1.Sent.load(), 0);
    EXPECT_TRUE(m_form->ReconnectList().isEmpty());
}
