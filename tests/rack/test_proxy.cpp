// The rack's IPC proxies in process: the real libquillipc.so in a temporary XDG_RUNTIME_DIR,
// `quillipc-tool send` (and the library's client on a thread of the test) as the outside
// sender, a rack with two UDP rack clients toward loopback listeners. Covered: hex messages to
// both clients and the "Msg empty" refusals, the rack messages (prefix case, RCL, the list by
// index numbers, an empty prefix, no data of their own), a server whose id is taken, the
// dialog's refusals and its tree, add and cancel, close and reopen with the file, a flood
// larger than the intake bound, and deleting a rack client, a rack and a running proxy while
// a flood passes (the sanitizer run watches these).
#include "controls/OwnMsgDlg.h"
#include "core/ipcbinding.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/frm_msgsend.h"
#include "rack/frm_proxy.h"
#include "rack/frm_proxyset.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "rack/thrd_proxy.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDomDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace racktest;

namespace {

// A UDP listener on 127.0.0.1 that records every datagram on a thread of its own.
class TListener {
public:
    TListener()
    {
        int big = 4 << 20;
        ::setsockopt(m_peer.Fd(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        timeval tv{0, 20000};
        ::setsockopt(m_peer.Fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] {
            char buf[2048];
            while (!m_stop.load()) {
                const ssize_t n = ::recv(m_peer.Fd(), buf, sizeof buf, 0);
                if (n > 0) {
                    std::lock_guard<std::mutex> lk(m_mutex);
                    m_got.append(QByteArray(buf, int(n)));
                }
            }
        });
    }
    ~TListener()
    {
        m_stop = true;
        m_thread.join();
    }
    int Port() const { return m_peer.Port(); }
    QList<QByteArray> Got() const
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        return m_got;
    }
    qsizetype Count() const
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        return m_got.size();
    }
    bool WaitCount(qsizetype N, int BoundMs = 30000) const
    {
        return zeltest::waitFor([&] { return Count() >= N; }, BoundMs);
    }

private:
    TPeer m_peer{true};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_got;
    std::thread m_thread;
};

// Sends numbered messages ("%08x") to an id through the library's client until stopped (or
// until Count were handed over); a refused send is tried again, so nothing is skipped.
class TIpcFlood {
public:
    TIpcFlood(const QByteArray &Id, qint64 Count) : m_id(Id), m_count(Count)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~TIpcFlood() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool WaitDone(int BoundMs = 60000)
    {
        return zeltest::waitFor([&] { return Sent.load() >= m_count; }, BoundMs);
    }
    std::atomic<qint64> Sent{0};

private:
    void run()
    {
        void *cli = nullptr;
        if (sIpcCreateClient(&cli) != 0)
            return;
        bool connected = false;
        for (qint64 n = 0; !m_stop.load() && (m_count <= 0 || n < m_count);) {
            if (!connected) {
                connected = sIpcStartClient(cli, m_id.constData()) == 0;
                if (!connected) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
            }
            const QByteArray text = QByteArray::number(n, 16).rightJustified(8, '0');
            if (sIpcSendStringMsg(cli, text.constData()) == 0) {
                ++n;
                ++Sent;
            } else {
                connected = false;
            }
        }
        sIpcFreeClient(cli);
    }
    QByteArray m_id;
    qint64 m_count;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class RackProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_rt.isValid());
        m_env = std::make_unique<zeltest::EnvVar>("XDG_RUNTIME_DIR", m_rt.path().toUtf8());
        ASSERT_TRUE(LoadIpcLibraryFrom(zeltest::binDir() + "/libquillipc.so"));
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            m_asked << d.Dlg->windowTitle() + ": " + d.MessageText();
            return 1; // Yes to every question, OK to every message box
        });
        answerDialog<TNewRackInstance_Form>([](TNewRackInstance_Form *d) {
            d->Name_Edit->setText(QStringLiteral("Alpha"));
            d->accept();
        });
        m_form->AddRack_TB->click();
        m_rack = m_form->FindRackByTab(0);
        ASSERT_NE(m_rack, nullptr);
        m_tree = m_form->TreeFrame(m_rack->Number);
        m_a = addUdp(m_la);
        m_b = addUdp(m_lb);
        m_proxyForm = m_form->ProxyForm();
        ASSERT_NE(m_proxyForm, nullptr);
        EXPECT_TRUE(m_form->Proxy_TB->isEnabled());
    }
    void TearDown() override
    {
        m_form->close();
        m_form.reset();
        TMsgDlg::SetAnswerHook(nullptr);
        SendQueue().Clear();
        UnloadIpcLibrary();
        RackConfigDir().clear();
    }
    PRackClientListEntry addUdp(TListener &L)
    {
        m_tree->AddClients(1, 0, protUdp);
        PRackClientListEntry s = m_rack->Rack->Clients.back().get();
        s->Client->SetActive(true);
        s->Client->SetName(QStringLiteral("udp%1").arg(s->Index));
        s->Client->SetDestIpAddr(0x7F000001);
        s->Client->SetDestIpPort(L.Port());
        s->Client->Connect();
        EXPECT_TRUE(zeltest::waitFor([&] { return s->Client->Connected(); }, 10000));
        return s;
    }
    // A proxy of the list (not yet running) on the given clients.
    PProxyListEntry addRecord(const QList<qint32> &Clients, bool Active = true)
    {
        auto p = std::make_shared<TProxyListEntry>();
        InitProxy(*p);
        p->ZelRackClients = Clients;
        p->bActive = Active;
        ProxyList().append(p);
        return p;
    }
    void openWindow()
    {
        m_form->Proxy_TB->click();
        ASSERT_TRUE(m_proxyForm->isVisible());
    }
    // quillipc-tool send <id> <text>; true when handed over.
    static bool send(const QString &Text, const QString &Id = QStringLiteral("proxy_ipc_0"))
    {
        return zeltest::runProgram(zeltest::binDir() + "/quillipc-tool", {"send", Id, Text}) == 0;
    }
    // Restarts p with its fields as they are now.
    void restart(const PProxyListEntry &p)
    {
        m_proxyForm->SetProxyActive(p, false);
        m_proxyForm->SetProxyActive(p, true);
    }

    QTemporaryDir m_rt;
    std::unique_ptr<zeltest::EnvVar> m_env;
    zeltest::TempHome m_home;
    TListener m_la, m_lb;
    std::unique_ptr<TZelRack_MainForm> m_form;
    PZelRackListEntry m_rack = nullptr;
    TTreeRack_Frame *m_tree = nullptr;
    TProxy_Form *m_proxyForm = nullptr;
    PRackClientListEntry m_a = nullptr, m_b = nullptr;
    QStringList m_asked;
    TLogLines m_log;
};

QByteArray bytes(const char *Hex)
{
    return QByteArray::fromHex(Hex);
}

} // namespace

TEST_F(RackProxy, HexMessagesReachBothClientsAndAMessageWithoutDigitsIsRefusedForEach)
{
    PProxyListEntry p = addRecord({m_a->Index, m_b->Index});
    openWindow();
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server : [ID=proxy_ipc_0]"));
    ASSERT_TRUE(p->ProxyThread);
    EXPECT_TRUE(m_proxyForm->RowTicked(0));
    EXPECT_EQ(m_proxyForm->CellImage(0, 0), 3);
    EXPECT_EQ(m_proxyForm->CellText(0, 3), "Proxy_0");
    EXPECT_EQ(m_proxyForm->CellText(0, 4), "2");
    EXPECT_EQ(m_proxyForm->CellText(0, 5), "proxy_ipc_0");

    ASSERT_TRUE(send("01 02 ff"));
    ASSERT_TRUE(m_la.WaitCount(1));
    ASSERT_TRUE(m_lb.WaitCount(1));
    // The "Dat" mark lights while messages pass and goes out after them.
    EXPECT_TRUE(zeltest::waitFor([&] { return m_proxyForm->CellImage(0, 1) == 2; }));
    EXPECT_TRUE(zeltest::waitFor([&] { return m_proxyForm->CellImage(0, 1) == 0; }));

    ASSERT_TRUE(send("abc"));
    ASSERT_TRUE(send("xyz ?! zip, qux, pong"));
    ASSERT_TRUE(m_log.WaitFor("Msg empty [0]"));
    ASSERT_TRUE(zeltest::waitFor([&] { return m_log.CountOf("Msg empty [0]") == 2; }));
    ASSERT_TRUE(send("EE"));
    ASSERT_TRUE(m_la.WaitCount(3));
    ASSERT_TRUE(m_lb.WaitCount(3));
    const QList<QByteArray> want{bytes("0102ff"), bytes("0abc"), bytes("ee")};
    EXPECT_EQ(m_la.Got(), want);
    EXPECT_EQ(m_lb.Got(), want);
    EXPECT_EQ(m_log.CountOf("Msg empty [0]"), 2);
    EXPECT_EQ(p->ProxyThread->Received(), 4);
}

TEST_F(RackProxy, RackMessagesChooseTheTargetsAndCarryNoData)
{
    PProxyListEntry p = addRecord({m_a->Index, m_b->Index});
    p->bZelRackMsg = true;
    openWindow();
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server : [ID=proxy_ipc_0]"));
    const QList<qint32> both{m_a->Index, m_b->Index};
    const QString a = QString::number(m_a->Index), b = QString::number(m_b->Index);

    struct Case {
        const char *What;
        bool ZelRackMsg;
        QString Prefix;
        QString RackMsg;       // sent first; its effect is awaited through the targets
        QList<qint32> Targets; // the thread's targets afterwards
        QByteArray AtA, AtB;   // what arrives at each listener for the rack message and "0A0B"
    };
    const QList<Case> cases = {
        {"a list by index numbers", true, "/*/", "/*/rcl=" + b, {m_b->Index}, bytes("0a0b"), bytes("0a0b")},
        {"names not among the clients are ignored",
         true,
         "/*/",
         "/*/rcl=9999, " + a,
         {m_a->Index},
         bytes("0a0b"),
         QByteArray()},
        {"RCL in capitals and a star", true, "/*/", "/*/RCL=*", both, bytes("0a0b"), bytes("0a0b")},
        {"a list naming no client leaves the targets", true, "/*/", "/*/rcl=9999", both, bytes("0a0b"), bytes("0a0b")},
        {"a prefix of another case is plain", true, "/a/", "/A/rcl=*", both, bytes("ac"), bytes("ac")},
        {"an empty prefix turns rack messages off", true, "", "/*/rcl=*", both, bytes("0c"), bytes("0c")},
        {"rack messages off", false, "/*/", "/*/rcl=*", both, bytes("0c"), bytes("0c")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        p->bZelRackMsg = c.ZelRackMsg;
        p->sMsgPrfx = c.Prefix;
        restart(p);
        ASSERT_TRUE(p->ProxyThread);
        const qsizetype na = m_la.Count(), nb = m_lb.Count();
        if (c.What == QLatin1String("a list by index numbers")) {
            // Two rack messages in a row: only the second one counts.
            ASSERT_TRUE(send("/*/rcl=" + a));
            ASSERT_TRUE(zeltest::waitFor([&] { return p->ProxyThread->Targets() == QList<qint32>{m_a->Index}; }));
        }
        ASSERT_TRUE(send(c.RackMsg));
        ASSERT_TRUE(zeltest::waitFor([&] { return p->ProxyThread->Received() >= 1; }));
        ASSERT_TRUE(zeltest::waitFor([&] { return p->ProxyThread->Targets() == c.Targets; }));
        ASSERT_TRUE(send("0A0B"));
        // The last message reaches every target; a rack message has sent nothing before it.
        QList<QByteArray> wantA, wantB;
        const bool plain = !c.ZelRackMsg || c.Prefix.isEmpty() || !c.RackMsg.startsWith(c.Prefix);
        for (qint32 t : c.Targets) {
            QList<QByteArray> &w = t == m_a->Index ? wantA : wantB;
            if (plain)
                w << c.AtA;
            w << bytes("0a0b");
        }
        ASSERT_TRUE(m_la.WaitCount(na + wantA.size()));
        ASSERT_TRUE(m_lb.WaitCount(nb + wantB.size()));
        // A message to the other listener in the same run has arrived too: nothing more comes.
        EXPECT_EQ(m_la.Got().mid(na), wantA);
        EXPECT_EQ(m_lb.Got().mid(nb), wantB);
    }
}

TEST_F(RackProxy, AServerWhoseIdIsTakenFailsOnceAndIsNeverPolled)
{
    QProcess holder;
    holder.start(zeltest::binDir() + "/quillipc-tool", {"recv", "proxy_ipc_0"});
    ASSERT_TRUE(holder.waitForStarted());
    // Up once a message is handed over to it.
    ASSERT_TRUE(zeltest::waitFor([] { return send("00"); }, 20000));
    PProxyListEntry p = addRecord({m_a->Index, m_b->Index});
    openWindow();
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server failed"));
    EXPECT_EQ(p->IpcServer, nullptr);
    EXPECT_TRUE(p->bError);
    ASSERT_TRUE(p->ProxyThread); // the proxy counts as active
    // Several ticks of the window's 100 ms timer later nothing has polled the freed server.
    int ticks = 0;
    QObject::connect(m_proxyForm->ProxyIpc_Timer, &QTimer::timeout, m_proxyForm, [&] { ++ticks; });
    ASSERT_TRUE(zeltest::waitFor([&] { return ticks >= 5; }));
    EXPECT_EQ(m_log.CountOf("OnMsg IPC-Server failed"), 0);
    EXPECT_EQ(m_log.CountOf("stop IPC-Server"), 0);
    holder.kill();
    holder.waitForFinished();
}

TEST_F(RackProxy, TheDialogsRefusalsKeepTheProxyAndItsTreeShowsTheRacks)
{
    PProxyListEntry other = addRecord({m_a->Index}, false);
    other->sIpcId = QStringLiteral("Other");
    PProxyListEntry p = addRecord({m_a->Index}, false);
    openWindow();
    ASSERT_EQ(m_proxyForm->RowCount(), 2);
    const TProxyListEntry before = *p;

    struct Refusal {
        const char *What;
        QString Id;
        bool UntickAll;
        QString Asked;
    };
    const QList<Refusal> refusals = {
        {"empty id", "", false, "Error: No IPC-ID defined!"},
        {"id of another proxy", "Other", false, "Error: IPC-ID already assigned!"},
        {"no client ticked", "other", true, "Error: No Rack-Clients selected!"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.What);
        m_asked.clear();
        bool stayedOpen = false;
        answerDialog<TProxySet_Form>([&](TProxySet_Form *d) {
            EXPECT_EQ(d->RowText(0), "Rack : Alpha");
            EXPECT_EQ(d->RowText(0, 0), "RackClient : udp" + QString::number(m_a->Index));
            EXPECT_EQ(d->RowText(0, 0, 1), "UDP");
            EXPECT_EQ(d->RowState(0, 0), Qt::Checked);
            EXPECT_EQ(d->RowState(0, 1), Qt::Unchecked);
            EXPECT_EQ(d->RowState(0), Qt::PartiallyChecked);
            d->Name_Edit->setText(QStringLiteral("changed"));
            d->Active_CB->setChecked(true);
            d->ID_Edit->setText(r.Id);
            if (r.UntickAll)
                d->SetRowTicked(0, -1, false);
            d->Ok_BitBtn->click();
            stayedOpen = d->isVisible();
            d->Cancel_BitBtn->click();
        });
        m_proxyForm->FocusRow(1);
        m_proxyForm->EditProxy_TB->click();
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(m_asked, QStringList{r.Asked});
        EXPECT_EQ(p->ZelRackClients, before.ZelRackClients);
        EXPECT_EQ(p->sName, before.sName);
        EXPECT_EQ(p->sIpcId, before.sIpcId);
        EXPECT_FALSE(p->bActive);
        EXPECT_FALSE(p->ProxyThread);
    }

    // Ticking the rack row ticks its clients; OK stores them and the list shows two.
    answerDialog<TProxySet_Form>([&](TProxySet_Form *d) {
        d->SetRowTicked(0, -1, true);
        EXPECT_EQ(d->RowState(0, 1), Qt::Checked);
        EXPECT_EQ(d->RowState(0), Qt::Checked);
        d->Ok_BitBtn->click();
    });
    m_proxyForm->FocusRow(1);
    m_proxyForm->EditProxy_TB->click();
    EXPECT_EQ(p->ZelRackClients, (QList<qint32>{m_a->Index, m_b->Index}));
    EXPECT_EQ(m_proxyForm->CellText(1, 4), "2");

    // A running proxy edited with "Active" cleared runs again afterwards.
    m_proxyForm->SetRowTicked(1, true);
    ASSERT_TRUE(p->ProxyThread);
    answerDialog<TProxySet_Form>([&](TProxySet_Form *d) {
        EXPECT_TRUE(d->Active_CB->isChecked());
        d->Active_CB->setChecked(false);
        d->Ok_BitBtn->click();
    });
    m_proxyForm->EditProxy_TB->click();
    EXPECT_TRUE(p->bActive);
    EXPECT_TRUE(p->ProxyThread);
}

TEST_F(RackProxy, ACancelledAddUsesUpItsNumber)
{
    openWindow();
    answerDialog<TProxySet_Form>([](TProxySet_Form *d) {
        EXPECT_EQ(d->Name_Edit->text(), "Proxy_0");
        d->Cancel_BitBtn->click();
    });
    m_proxyForm->AddProxy_TB->click();
    EXPECT_EQ(m_proxyForm->RowCount(), 0);
    EXPECT_TRUE(ProxyList().isEmpty());
    answerDialog<TProxySet_Form>([](TProxySet_Form *d) {
        EXPECT_EQ(d->Name_Edit->text(), "Proxy_1");
        EXPECT_EQ(d->ID_Edit->text(), "proxy_ipc_1");
        d->SetRowTicked(0, 1, true);
        d->Ok_BitBtn->click();
    });
    m_proxyForm->AddProxy_TB->click();
    ASSERT_EQ(m_proxyForm->RowCount(), 1);
    EXPECT_EQ(m_proxyForm->RowProxy(0)->ZelRackClients, QList<qint32>{m_b->Index});
    EXPECT_FALSE(m_proxyForm->RowProxy(0)->ProxyThread);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(zeltest::readFile(m_form->ProxyListFile)));
    EXPECT_EQ(doc.documentElement().firstChildElement("Proxy_Entry").firstChildElement("sName").text(), "Proxy_1");
}

TEST_F(RackProxy, ClosingWritesTheStatesAndReopeningStartsNone)
{
    PProxyListEntry on = addRecord({m_a->Index}, true);
    PProxyListEntry off = addRecord({m_b->Index}, false);
    openWindow();
    ASSERT_TRUE(on->ProxyThread);
    EXPECT_FALSE(off->ProxyThread);
    m_proxyForm->Exit_TB->click();
    EXPECT_FALSE(m_proxyForm->isVisible());
    EXPECT_FALSE(m_form->Proxy_TB->isChecked());
    EXPECT_FALSE(on->ProxyThread);
    EXPECT_EQ(on->IpcServer, nullptr);
    EXPECT_TRUE(m_log.WaitFor("stop IPC-Server"));
    TProxyList read;
    ASSERT_TRUE(ReadProxyList(m_form->ProxyListFile, read, [](qint32) { return true; }));
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(read[0]->bActive);
    EXPECT_FALSE(read[1]->bActive);
    openWindow();
    EXPECT_EQ(m_proxyForm->RowCount(), 2);
    EXPECT_FALSE(on->ProxyThread);
    EXPECT_FALSE(m_proxyForm->RowTicked(0));
}

TEST_F(RackProxy, AFloodLargerThanTheIntakeArrivesWholeAtBothClients)
{
    PProxyListEntry p = addRecord({m_a->Index, m_b->Index});
    openWindow();
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server : [ID=proxy_ipc_0]"));
    const qint64 n = 3 * TProxyThread::IntakeMax;
    TIpcFlood flood("proxy_ipc_0", n);
    ASSERT_TRUE(flood.WaitDone());
    ASSERT_TRUE(m_la.WaitCount(n, 60000));
    ASSERT_TRUE(m_lb.WaitCount(n, 60000));
    for (TListener *l : {&m_la, &m_lb}) {
        std::set<QByteArray> seen;
        for (const QByteArray &d : l->Got())
            seen.insert(d);
        EXPECT_EQ(qint64(seen.size()), n);
        EXPECT_EQ(l->Count(), n);
    }
    EXPECT_EQ(p->ProxyThread->Received(), n);
    EXPECT_EQ(p->ProxyThread->Dropped(), 0);
}

TEST_F(RackProxy, DeletingAClientARackAndARunningProxyWhileAFloodPasses)
{
    PProxyListEntry p = addRecord({m_a->Index, m_b->Index});
    openWindow();
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server : [ID=proxy_ipc_0]"));
    TIpcFlood flood("proxy_ipc_0", 0);
    ASSERT_TRUE(m_la.WaitCount(200));
    ASSERT_TRUE(m_lb.WaitCount(200));

    // The client goes from the tree: it leaves the proxy and the running thread.
    const qint32 aIdx = m_a->Index;
    m_tree->SelectSlots({m_a});
    m_tree->DelClient_TB->click();
    EXPECT_EQ(m_rack->Rack->FindByIndex(aIdx), nullptr);
    EXPECT_EQ(p->ZelRackClients, QList<qint32>{m_b->Index});
    EXPECT_EQ(p->ProxyThread->Targets(), QList<qint32>{m_b->Index});
    EXPECT_TRUE(zeltest::waitFor([&] { return m_proxyForm->CellText(0, 4) == "1"; }));
    const qsizetype nb = m_lb.Count();
    EXPECT_TRUE(m_lb.WaitCount(nb + 200));

    // The running proxy is deleted under the flood: stopped and joined, then gone.
    std::weak_ptr<TProxyListEntry> gone = p;
    p.reset();
    m_proxyForm->FocusRow(0);
    m_proxyForm->DelProxy_TB->click();
    EXPECT_EQ(m_asked.last(), "Zel-Rack: Delete selecteded Proxy! Are you sure?");
    EXPECT_EQ(m_proxyForm->RowCount(), 0);
    EXPECT_TRUE(ProxyList().isEmpty());
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(m_log.WaitFor("stop IPC-Server"));
    flood.Stop();
    EXPECT_GT(flood.Sent.load(), 0);

    // A running proxy whose rack goes under a flood has no client left: it is stopped and set
    // inactive, so it is neither written nor started again as active.
    PProxyListEntry q = addRecord({m_b->Index});
    m_proxyForm->RebuildProxyList();
    m_proxyForm->SetProxyActive(q, true);
    const QString id = q->sIpcId;
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server : [ID=" + id + "]"));
    TIpcFlood flood2(id.toUtf8(), 0);
    const qsizetype nb2 = m_lb.Count();
    ASSERT_TRUE(m_lb.WaitCount(nb2 + 200));
    m_form->Rack_PageControl->setCurrentIndex(0);
    m_form->DelRack_TB->click();
    EXPECT_EQ(m_form->Rack_PageControl->count(), 0);
    EXPECT_TRUE(q->ZelRackClients.isEmpty());
    EXPECT_FALSE(q->bActive);
    EXPECT_EQ(q->ProxyThread, nullptr);
    EXPECT_EQ(q->IpcServer, nullptr);
    EXPECT_FALSE(m_proxyForm->RowTicked(0));
    EXPECT_TRUE(m_log.WaitFor("Proxy [" + id + "] has no Rack-Clients: set inactive"));
    flood2.Stop();
}

TEST_F(RackProxy, AProxyReadWithoutClientsIsSetInactiveAndOneInErrorShowsTheErrorImage)
{
    // Read: a stored active proxy whose clients no longer exist is taken out of service.
    const QString file = m_home.path() + QStringLiteral("/proxies.xml");
    {
        TProxyList list;
        for (const QList<qint32> &clients : {QList<qint32>{m_a->Index}, QList<qint32>{987654}}) {
            auto e = std::make_shared<TProxyListEntry>();
            InitProxy(*e);
            e->bActive = true;
            e->ZelRackClients = clients;
            list.append(e);
        }
        ASSERT_TRUE(WriteProxyList(file, list));
        TProxyList read;
        ASSERT_TRUE(ReadProxyList(file, read, [&](qint32 idx) { return m_rack->Rack->FindByIndex(idx) != nullptr; }));
        ASSERT_EQ(read.size(), 2);
        EXPECT_TRUE(read[0]->bActive);
        EXPECT_FALSE(read[1]->bActive);
        EXPECT_TRUE(m_log.WaitFor("Proxy [" + read[1]->sIpcId + "] has no Rack-Clients: set inactive"));
    }
    // Shown: an active proxy whose server could not start shows the error image, not "on".
    QProcess holder;
    holder.start(zeltest::binDir() + "/quillipc-tool", {"recv", "proxy_ipc_" + QString::number(NextProxyIdx())});
    ASSERT_TRUE(holder.waitForStarted());
    PProxyListEntry p = addRecord({m_a->Index});
    ASSERT_TRUE(zeltest::waitFor([&] { return send("00", p->sIpcId); }, 20000));
    PProxyListEntry ok = addRecord({m_b->Index});
    openWindow();
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server failed"));
    ASSERT_TRUE(m_log.WaitFor("start IPC-Server : [ID=" + ok->sIpcId + "]"));
    EXPECT_TRUE(p->bActive);
    EXPECT_TRUE(p->bError);
    EXPECT_EQ(m_proxyForm->CellImage(0, 0), 1) << "in error";
    EXPECT_EQ(m_proxyForm->CellImage(1, 0), 3) << "running";
    holder.kill();
    holder.waitForFinished();
}

TEST_F(RackProxy, GrabWindows)
{
    const QString dir = qEnvironmentVariable("RACK_GRAB_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "RACK_GRAB_DIR not set";
    addRecord({m_a->Index, m_b->Index});
    PProxyListEntry idle = addRecord({m_b->Index}, false);
    idle->preprocIdx = 3;
    openWindow();
    m_proxyForm->grab().save(dir + "/proxy.png");
    answerDialog<TProxySet_Form>([&](TProxySet_Form *d) {
        d->grab().save(dir + "/proxyset.png");
        d->Cancel_BitBtn->click();
    });
    m_proxyForm->FocusRow(1);
    m_proxyForm->EditProxy_TB->click();
}

TEST_F(RackProxy, TheWindowTogglesKeepItOnTopAndHideTheMainWindowUntilItCloses)
{
    openWindow();
    TMsgSend_Form *seq = m_form->MainSendForm();
    ASSERT_NE(seq, nullptr);
    m_proxyForm->OnTop_TB->click();
    EXPECT_TRUE(m_proxyForm->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(m_proxyForm->isVisible()); // a changed flag must not leave the window hidden
    m_proxyForm->OnTop_TB->click();
    EXPECT_FALSE(m_proxyForm->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(m_proxyForm->isVisible());

    m_proxyForm->MainWin_TB->click();
    EXPECT_TRUE(m_form->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(seq->MainWin_TB->isChecked());
    m_proxyForm->MainWin_TB->click();
    EXPECT_FALSE(m_form->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(seq->MainWin_TB->isChecked());

    // Closing with the main window minimised brings it back and sets both buttons up.
    m_proxyForm->MainWin_TB->click();
    m_proxyForm->Exit_TB->click();
    EXPECT_FALSE(m_form->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(m_proxyForm->MainWin_TB->isChecked());
    EXPECT_FALSE(seq->MainWin_TB->isChecked());
}
