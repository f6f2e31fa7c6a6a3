// The rack's message player, its dialogs and the single-message window in process, over real
// UDP rack clients and loopback listeners: a sequence played once from row 0 and from row 2,
// the run's interval, the refusals of SendMessage (also from another thread), import limits and
// the question that keeps the sequence, Fwd and Back, the dialog checks, the collective
// dialog's coupling, the search history file, the send options, and a single message to the
// selected, connected clients only (all of it or its selected part).
#include "controls/OwnMsgDlg.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/fr_sendfmt.h"
#include "engine/ui/fr_singlemsg.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/frm_msgsend.h"
#include "rack/frm_setmsg.h"
#include "rack/frm_singlemsg_rack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace racktest;

namespace {

// Reads every datagram that arrives within boundMs (ends early at want datagrams).
QList<QByteArray> datagrams(TPeer &Peer, int Want, int BoundMs = 5000)
{
    QList<QByteArray> got;
    // Lets recv give up after 20 ms, so that waitFor gets control back often enough to notice that
    // BoundMs is over.
    timeval tv{0, 20000};
    ::setsockopt(Peer.Fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    zeltest::waitFor(
        [&] {
            char buf[2048];
            // One recv takes one datagram. A timeout gives -1, which is skipped, as is an empty
            // datagram; neither counts toward Want.
            const ssize_t n = ::recv(Peer.Fd(), buf, sizeof buf, 0);
            if (n > 0)
                got.append(QByteArray(buf, int(n)));
            return got.size() >= Want;
        },
        BoundMs);
    return got;
}

// Starts with one rack named "Alpha" and a cleared send queue. The settings, hooks and queue are
// global to the process, so SetUp and TearDown both put them in a known state.
class RackSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        // 0 cycles means endless, so a test that wants a run to end by itself sets its own number.
        RackSettings().SendCycles = 0;
        RackSettings().SendTimer = 5000;
        RackSettings().SendMaxMsg = 10000;
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
        answerDialog<TNewRackInstance_Form>([](TNewRackInstance_Form *d) {
            d->Name_Edit->setText(QStringLiteral("Alpha"));
            d->accept();
        });
        m_form->AddRack_TB->click();
        m_rack = m_form->FindRackByTab(0);
        ASSERT_NE(m_rack, nullptr);
        m_tree = m_form->TreeFrame(m_rack->Number);
        m_main = m_form->MainSendForm();
        ASSERT_NE(m_main, nullptr);
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            m_asked << d.Dlg->windowTitle() + ": " + d.MessageText();
            return m_answer;
        });
        SendQueue().Clear();
    }
    void TearDown() override
    {
        TMsgDlg::SetAnswerHook(nullptr);
        SetFileDialogHook(nullptr);
        m_form->close();
        m_form.reset();
        SendQueue().Clear();
        RackSettings().SendCycles = 0;
        RackSettings().SendMaxMsg = 10000;
        RackConfigDir().clear();
    }
    // An active UDP client toward Peer (connected when Connect is set).
    PRackClientListEntry addUdp(TPeer *Peer, bool Connect = true, bool Active = true)
    {
        m_tree->AddClients(1, 0, protUdp);
        // AddClients puts the new slot at the end. The rack owns it, so this pointer is good until
        // the client or the rack is deleted.
        PRackClientListEntry s = m_rack->Rack->Clients.back().get();
        s->Client->SetActive(Active);
        s->Client->SetName(QStringLiteral("udp%1").arg(s->Index));
        s->Client->SetDestIpAddr(0x7F000001);
        // Without a Peer the port does not matter, since the tests that pass none leave the client
        // unconnected too.
        s->Client->SetDestIpPort(Peer ? Peer->Port() : 9);
        if (Connect) {
            // Connecting may finish later than the call, and messages to a client that is not
            // connected are refused; hence the wait.
            s->Client->Connect();
            EXPECT_TRUE(zeltest::waitFor([&] { return s->Client->Connected(); }, 10000));
        }
        return s;
    }
    TIpMsg msgFor(PRackClientListEntry Slot, const QString &Text, qint32 Delay = 10)
    {
        // sSend is not set here; tests that call SendMessage themselves fill it in, apart from the
        // one message meant to be empty.
        TIpMsg m;
        m.sName = Text;
        m.sMsg = Text;
        m.bHex = false;
        m.iRack = m_rack->Number;
        // The target is named by number, not by pointer, so a message can outlive its client and
        // is then refused.
        m.iClient = Slot->Index;
        m.rclType = rctClient;
        m.iDelay = Delay;
        return m;
    }

    zeltest::TempHome m_home;
    std::unique_ptr<TZelRack_MainForm> m_form;
    // This and the next two point into objects that belong to m_form and end with it.
    PZelRackListEntry m_rack = nullptr;
    TTreeRack_Frame *m_tree = nullptr;
    TMsgSend_Form *m_main = nullptr;
    QStringList m_asked;
    int m_answer = 1;
    TLogLines m_log;
};

} // namespace

TEST_F(RackSequence, OneCycleSendsFromTheStartRowToTheEndAndStopsOnTheNextTick)
{
    TPeer peer(true);
    PRackClientListEntry s = addUdp(&peer);
    RackSettings().SendCycles = 1;
    struct TCase {
        qint32 StartRow;
        QList<QByteArray> Want;
    };
    // From row 0 the cycle sends all three texts; from row 2 it has just "three" left, so a cycle
    // does not go back to the rows before the start.
    for (const TCase &c : {TCase{0, {"one", "two", "three"}}, TCase{2, {"three"}}}) {
        SCOPED_TRACE(c.StartRow);
        MainMsgList() = {msgFor(s, "one"), msgFor(s, "two"), msgFor(s, "three")};
        m_main->FillTree();
        m_main->FocusRow(c.StartRow);
        const qint32 fills = m_main->FillCount();
        // Old lines are dropped, otherwise the second case would find the first one's "Stop Test"
        // and go on too early.
        m_log.Take().clear();
        m_main->StartStop_TB->click();
        EXPECT_TRUE(m_main->Running());
        EXPECT_EQ(m_main->RunInterval(), 10);
        EXPECT_TRUE(m_log.WaitFor("Start Send-Msg"));
        // Nobody presses Stop: the run ends by itself after the last row, so the button text and
        // state below must be reset by the player.
        ASSERT_TRUE(m_log.WaitFor("Stop Test", 20000));
        EXPECT_FALSE(m_main->Running());
        EXPECT_EQ(m_main->StartStop_TB->text(), "Start");
        EXPECT_FALSE(m_main->Pause_TB->isEnabled());
        // Ticks select rows; they never fill the tree again.
        EXPECT_EQ(m_main->FillCount(), fills);
        EXPECT_TRUE(zeltest::waitFor([] { return SendQueue().Count() == 0; }, 10000));
        // Everything queued has gone; one datagram more than wanted never comes.
        EXPECT_EQ(datagrams(peer, int(c.Want.size()) + 1, 1500), c.Want);
        EXPECT_EQ(m_log.CountOf("Stop Test"), 1);
    }
}

TEST_F(RackSequence, TheRunIntervalIsTheStartRowsDelayOrTheWindowsDefault)
{
    PRackClientListEntry s = addUdp(nullptr, false);
    // Two different defaults show which one was used: a rack window takes its rack's 1234, the
    // main window the general 4321.
    m_rack->Rack->SendTime = 1234;
    RackSettings().SendTimer = 4321;
    TMsgSend_Form *rackWin = m_form->RackSendForm(m_rack->Number);
    ASSERT_NE(rackWin, nullptr);
    EXPECT_EQ(rackWin->windowTitle(), QStringLiteral("Sender-Rack-%1 [ZelRackMsg_%1.xml]").arg(m_rack->Number));
    EXPECT_EQ(m_main->windowTitle(), "Sender-Main [ZelRackMainMsg.xml]");
    EXPECT_EQ(QFileInfo(rackWin->FileName()).absolutePath(), QFileInfo(m_form->MainMsgFile).absolutePath());
    struct TCase {
        TMsgSend_Form *Win;
        qint32 Delay;
        qint32 Want;
    };
    for (const TCase &c : {TCase{rackWin, 0, 1234}, TCase{m_main, 0, 4321}, TCase{rackWin, 700, 700}}) {
        // The 99 of the second row must not matter. A Delay of 0 means the window's default, and
        // 700 is taken as it is.
        c.Win->MsgList() = {msgFor(s, "a", c.Delay), msgFor(s, "b", 99)};
        c.Win->FillTree();
        c.Win->FocusRow(0);
        c.Win->StartSending();
        EXPECT_EQ(c.Win->RunInterval(), c.Want);
        // The cell shows the delay in effect, not the stored 0.
        EXPECT_EQ(c.Win->CellText(0, 5), QString::number(c.Want));
        c.Win->StopSending();
    }
    // An empty list does not start and releases the button.
    m_main->MsgList().clear();
    m_main->FillTree();
    m_main->StartStop_TB->click();
    EXPECT_FALSE(m_main->Running());
    EXPECT_FALSE(m_main->StartStop_TB->isChecked());
}

TEST_F(RackSequence, RefusalsAreLoggedAndQueueNothingAlsoFromAnotherThread)
{
    PRackClientListEntry idle = addUdp(nullptr, false, false);
    PRackClientListEntry down = addUdp(nullptr, false, true);
    TIpMsg a = msgFor(idle, "x");
    a.sSend = "x";
    TIpMsg b = msgFor(down, "y");
    b.sSend = "y";
    TIpMsg empty = msgFor(down, "");
    TIpMsg gone = msgFor(down, "z");
    gone.sSend = "z";
    // No client has this number, and wrongKind below uses a client's number as a server's. Both
    // must be dropped; the test checks that the queue stays empty.
    gone.iClient = 99999;
    TIpMsg wrongKind = b;
    wrongKind.rclType = rctServer;
    const qint32 idleIndex = idle->Index;
    m_main->SendMessage(a);
    m_main->SendMessage(b);
    m_main->SendMessage(gone);
    m_main->SendMessage(wrongKind);
    // The proxies call it from their own thread while the GUI deletes clients: the thread
    // sends to the client being deleted before, while and after it goes.
    std::atomic<int> rounds{0};
    std::atomic<bool> deleted{false};
    int roundsAfter = 0;
    std::thread t([&] {
        // A round counts once deleted is seen at its end, so the first counted one may have sent
        // earlier, and at least 49 run wholly after the client went.
        for (int after = 0; after < 50;) {
            m_main->SendMessage(a);
            m_main->SendMessage(rounds % 2 ? empty : b);
            ++rounds;
            if (deleted.load())
                ++after;
        }
        // A plain int is enough: the thread writes it, and the test reads it after join.
        roundsAfter = 50;
    });
    ASSERT_TRUE(zeltest::waitFor([&] { return rounds.load() >= 20; }));
    m_answer = 1;
    m_tree->SelectSlots({idle});
    m_tree->DelClient_TB->click();
    EXPECT_EQ(m_rack->Rack->FindByIndex(idleIndex), nullptr);
    // Set after the click has returned and the lookup gave null, so the thread's remaining rounds
    // meet a client that is gone.
    deleted = true;
    t.join();
    EXPECT_EQ(roundsAfter, 50) << "sent to the deleted client after it went";
    EXPECT_TRUE(m_log.Has(QStringLiteral("Rack-Client [%1] not active").arg(idleIndex)));
    EXPECT_TRUE(m_log.Has(QStringLiteral("Rack-Client [%1] not connected").arg(down->Index)));
    EXPECT_TRUE(m_log.Has("Msg empty [0]"));
    EXPECT_EQ(SendQueue().Count(), 0);
    // A row of the window reports its own number.
    MainMsgList() = {msgFor(down, "q"), msgFor(down, "")};
    m_main->FillTree();
    m_main->FocusRow(1);
    m_main->Send_BitBtn->click();
    EXPECT_TRUE(m_log.Has("Msg empty [1]"));
}

TEST_F(RackSequence, FwdAndBackSendTheFocusedRowAndWrapAround)
{
    TPeer peer(true);
    PRackClientListEntry s = addUdp(&peer);
    MainMsgList() = {msgFor(s, "r0"), msgFor(s, "r1"), msgFor(s, "r2")};
    m_main->FillTree();
    m_main->FocusRow(2);
    // The focused row goes out first, then the focus moves. Fwd on row 2 sends r2 and wraps to 0,
    // Back sends r0 and wraps to 2, and Send sends r2 and stays, which gives the order below.
    m_main->Fwd_BitBtn->click();
    EXPECT_EQ(m_main->FocusedRow(), 0);
    EXPECT_EQ(m_main->SelectedRows(), QList<qint32>{0});
    m_main->Back_BitBtn->click();
    EXPECT_EQ(m_main->FocusedRow(), 2);
    m_main->Send_BitBtn->click();
    EXPECT_EQ(m_main->FocusedRow(), 2);
    EXPECT_EQ(datagrams(peer, 3), (QList<QByteArray>{"r2", "r0", "r2"}));
}

TEST_F(RackSequence, ImportTakesAtMostTheLimitAndItsQuestionCanKeepTheSequence)
{
    PRackClientListEntry s = addUdp(nullptr, false);
    const QString txt = m_home.path() + QStringLiteral("/lines.txt");
    QByteArray data;
    // Twice the limit of 10000, so the import must stop at line9999.
    for (int i = 0; i < 20000; ++i)
        data += "line" + QByteArray::number(i) + "\r\n";
    zeltest::writeFile(txt, data);
    int chooserCalls = 0;
    // Replaces the file chooser: true means a file was picked. The counter lets the Cancel case
    // show that the chooser was not opened.
    SetFileDialogHook([&](bool, const QString &, QString *chosen) {
        ++chooserCalls;
        *chosen = txt;
        return true;
    });
    answerDialog<TSetupMsg_Form>([](TSetupMsg_Form *d) {
        EXPECT_TRUE(d->ImportMode());
        EXPECT_FALSE(d->Msg_Memo->isEnabled());
        d->Client_ComboBox->setCurrentIndex(0);
        d->OK_Btn->click();
    });
    m_main->Import_TB->click();
    ASSERT_EQ(m_main->MsgList().size(), 10000u);
    EXPECT_EQ(m_main->RowCount(), 10000);
    EXPECT_EQ(m_main->MsgList().back().sMsg, "line9999");
    EXPECT_EQ(m_main->MsgList().back().iClient, s->Index);
    EXPECT_EQ(m_main->CellText(9999, 0), "9999");
    EXPECT_EQ(m_main->CellText(7, 0), "0007");
    QDomDocument doc;
    // The import has written the file without a separate save, with names Msg_0 to Msg_9999 by
    // position.
    ASSERT_TRUE(doc.setContent(zeltest::readFile(m_form->MainMsgFile)));
    const QDomNodeList names = doc.elementsByTagName("sName");
    ASSERT_EQ(names.size(), 10000);
    for (int i : {0, 1, 5000, 9999})
        EXPECT_EQ(names.at(i).toElement().text(), QStringLiteral("Msg_%1").arg(i));
    // The question answered with Cancel: the sequence stays and no file is asked for.
    m_asked.clear();
    m_answer = 2;
    chooserCalls = 0;
    m_main->Import_TB->click();
    EXPECT_EQ(m_asked, QStringList{"Zel-Rack: Delete current Message Sequence? Are you sure?"});
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_EQ(m_main->MsgList().size(), 10000u);
    // A rack window's limit is its rack's.
    TMsgSend_Form *rackWin = m_form->RackSendForm(m_rack->Number);
    m_rack->Rack->SendMaxMsg = 100;
    answerDialog<TSetupMsg_Form>([](TSetupMsg_Form *d) {
        EXPECT_FALSE(d->Rack_ComboBox->isEnabled());
        d->Client_ComboBox->setCurrentIndex(0);
        d->OK_Btn->click();
    });
    // m_answer still says Cancel, yet the import goes through: this rack's sequence is empty, so
    // there is nothing to ask about.
    rackWin->Import_TB->click();
    EXPECT_EQ(rackWin->MsgList().size(), 100u);
    EXPECT_TRUE(QFileInfo::exists(rackWin->FileName()));
}

TEST_F(RackSequence, MessageDialogChecksInOrder)
{
    PRackClientListEntry s = addUdp(nullptr, false);
    // The dialog is shared by the whole form, so fields changed here have to be put back at the
    // end.
    TSetupMsg_Form *d = m_form->SeqDialogs().SetupMsg;
    struct TCase {
        const char *Name;
        bool Import;
        QString Memo;
        bool Client;
        bool Rack;
        QString Want; // empty: accepted
    };
    // The order is text, client, rack, and the first failure ends the check. Import skips the
    // text: the third row has neither text nor client and gets the client's error.
    const TCase cases[] = {
        {"no text", false, "", true, true, "Error: No message defined!"},
        {"no client", false, "41", false, true, "Error: No Rack-Client selected!"},
        {"import without text", true, "", false, true, "Error: No Rack-Client selected!"},
        {"no rack", false, "41", true, false, "Error: No Rack selected!"},
        {"complete", false, "41", true, true, ""},
        {"import complete", true, "", true, true, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TIpMsg m;
        InitIpMsg(m);
        // Points at a local of this round, so it is cleared again below before m goes out of
        // scope.
        d->Msg = &m;
        d->FixedRack = nullptr;
        d->SetImportMode(c.Import);
        d->FillRackCombo();
        d->Rack_ComboBox->setCurrentIndex(0);
        // Filled after a rack is chosen, as the clients offered are that rack's.
        d->FillClientCombo();
        d->Msg_Memo->setPlainText(c.Memo);
        d->Client_ComboBox->setCurrentIndex(c.Client ? 0 : -1);
        if (!c.Rack) {
            // With signals on, emptying the rack box could also change the client box, and this
            // row needs a chosen client with no rack.
            const QSignalBlocker b(d->Rack_ComboBox);
            d->Rack_ComboBox->setCurrentIndex(-1);
        }
        m_asked.clear();
        EXPECT_EQ(d->CheckAndTake(), c.Want.isEmpty());
        // The iClient check that follows joins memo and import flag into one text. It is "0" for
        // just the first row, whose text check fails before the client is taken, so 0 stays; in
        // "no rack" it is "410", and s->Index is expected.
        EXPECT_EQ(m_asked, c.Want.isEmpty() ? QStringList() : QStringList{c.Want});
        // A failing rack check leaves the client already taken.
        EXPECT_EQ(m.iClient, c.Client && c.Memo + QString::number(c.Import) != "0" ? s->Index : 0);
        if (c.Want.isEmpty()) {
            EXPECT_EQ(m.iRack, m_rack->Number);
        }
        d->Msg = nullptr;
    }
    d->SetImportMode(false);
    EXPECT_EQ(d->Client_ComboBox->itemText(0), QStringLiteral("[%1] Client: udp%1").arg(s->Index));
}

TEST_F(RackSequence, CollectiveDialogCouplesRackAndClientUnlessTheRackIsFixed)
{
    TSetupMsgColl_Form *d = m_form->SeqDialogs().SetupMsgColl;
    for (PZelRackListEntry fixed : {PZelRackListEntry(nullptr), m_rack}) {
        SCOPED_TRACE(fixed ? "fixed" : "free");
        d->Rack = fixed;
        d->show();
        EXPECT_EQ(d->RackAct_CB->isEnabled(), !fixed);
        EXPECT_FALSE(d->Client_Panel->isEnabled());
        d->ClientAct_CB->setChecked(true);
        EXPECT_TRUE(d->Client_Panel->isEnabled());
        // With a free rack, choosing a client also chooses the rack, and the other way round; with
        // a fixed one the rack box stays off.
        EXPECT_EQ(d->RackAct_CB->isChecked(), !fixed);
        d->ClientAct_CB->setChecked(false);
        EXPECT_FALSE(d->RackAct_CB->isChecked());
        if (!fixed) {
            d->RackAct_CB->setChecked(true);
            EXPECT_TRUE(d->ClientAct_CB->isChecked());
        }
        EXPECT_EQ(d->PreProcName_Edit->text(), "none");
        d->hide();
    }
    // Cycles 0 shows "endless".
    TSendOpt_Form *o = m_form->SeqDialogs().SendOpt;
    o->Rack = m_rack->Rack.get();
    m_rack->Rack->SendCycles = 0;
    o->show();
    EXPECT_FALSE(o->Endless_Label->isHidden());
    o->Cycles_SpinEdit->setValue(3);
    EXPECT_TRUE(o->Endless_Label->isHidden());
    // OK writes the number into the rack, and the rack's send window then reports the same one.
    o->OK_BtnClick();
    EXPECT_EQ(m_rack->Rack->SendCycles, 3);
    EXPECT_EQ(m_form->RackSendForm(m_rack->Number)->Cycles(), 3);
}

TEST_F(RackSequence, SearchHistoryIsSortedWithoutDuplicatesAndWrittenWhole)
{
    TSelMsg_Form *d = m_form->SeqDialogs().SelMsg;
    const QString file = RackConfigDir() + QStringLiteral("selmsglist_0.txt");
    for (const char *t : {"beta", "alpha", "beta"}) {
        d->SelMsg_ComboBox->setCurrentText(QString::fromLatin1(t));
        // Three adds leave two lines: the second "beta" is not added again, and "alpha" is sorted
        // before it.
        d->AddMsg_TBClick();
    }
    EXPECT_EQ(zeltest::readFile(file), "alpha\nbeta\n");
    d->SelMsg_ComboBox->setCurrentText("alpha");
    d->DelMesg_TBClick();
    EXPECT_EQ(zeltest::readFile(file), "beta\n");
    // Not in the history: deleting it clears the box but leaves the file as it was.
    d->SelMsg_ComboBox->setCurrentText("gamma");
    d->DelMesg_TBClick();
    EXPECT_EQ(d->SelMsg_ComboBox->currentText(), "");
    EXPECT_EQ(zeltest::readFile(file), "beta\n");
    d->Clear_TBClick();
    EXPECT_EQ(zeltest::readFile(file), "");
    EXPECT_TRUE(d->History().isEmpty());
}

TEST_F(RackSequence, SingleMessageGoesToTheSelectedConnectedClientsOnly)
{
    // unselected will be connected but not chosen, unconnected chosen but not connected, so each
    // condition is tested alone.
    TPeer p1(true), p2(true), p3(true), unselected(true), unconnected(true);
    PRackClientListEntry a = addUdp(&p1), b = addUdp(&p2), c = addUdp(&p3);
    PRackClientListEntry u = addUdp(&unselected);
    PRackClientListEntry off = addUdp(&unconnected, false);
    TSingleMsg_Form *w = m_form->SingleMsgForm(m_rack->Number);
    ASSERT_NE(w, nullptr);
    m_tree->SingleMsg_TB->click();
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Single Message - Alpha");
    EXPECT_FALSE(w->Frame->File_RB->isEnabled());
    EXPECT_TRUE(w->Frame->Msg_RB->isChecked());
    m_tree->SelectSlots({a, b, c, off});
    // Two hex digits make a byte: 41 42 43 44 is "ABCD".
    w->Frame->Msg_Memo->setPlainText("41424344");
    EXPECT_EQ(m_rack->SingleMsg.Msg, "41424344");
    m_log.Take().clear();
    w->Frame->Send_Btn->click();
    EXPECT_EQ(w->LastQueued(), 3);
    for (TPeer *p : {&p1, &p2, &p3})
        EXPECT_EQ(datagrams(*p, 1), QList<QByteArray>{"ABCD"});
    // The selected part only.
    QTextCursor cur = w->Frame->Msg_Memo->textCursor();
    // Positions 4 to 8 hold "4344", which goes out as "CD". The selection is cut in digits, not in
    // bytes.
    cur.setPosition(4);
    cur.setPosition(8, QTextCursor::KeepAnchor);
    w->Frame->Msg_Memo->setTextCursor(cur);
    w->Frame->Send_Btn->click();
    for (TPeer *p : {&p1, &p2, &p3})
        EXPECT_EQ(datagrams(*p, 1), QList<QByteArray>{"CD"});
    // The queue has to be empty first, or a late datagram could be missed by the 500 ms waits
    // below.
    EXPECT_TRUE(zeltest::waitFor([] { return SendQueue().Count() == 0; }, 10000));
    EXPECT_TRUE(datagrams(unselected, 1, 500).isEmpty());
    EXPECT_TRUE(datagrams(unconnected, 1, 500).isEmpty());
    // The client that is not connected is left out beforehand, so no refusal is logged for it.
    EXPECT_FALSE(m_log.Has("not connected"));
    EXPECT_FALSE(m_log.Has("not active"));
    EXPECT_TRUE(u->Client->Connected());
    // ASCII is stored as the rack's format; the window reopens empty in "Bin".
    w->Frame->SendFmtFrame->SetBinary(false);
    w->Frame->SendFmtFrame->OnChange(w->Frame->SendFmtFrame);
    EXPECT_FALSE(m_rack->SingleMsg.Bin);
    m_tree->SingleMsg_TB->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(m_tree->SingleMsg_TB->isChecked());
    m_tree->SingleMsg_TB->click();
    EXPECT_TRUE(w->Frame->Msg_Memo->toPlainText().isEmpty());
    EXPECT_TRUE(w->Frame->BinaryFormat());
    // Nothing selected: nothing queued.
    m_tree->SelectSlots({});
    w->Frame->Msg_Memo->setPlainText("41");
    w->Frame->Send_Btn->click();
    EXPECT_EQ(w->LastQueued(), 0);
    w->close();
}
