// The rack tree, the client dialogs and the rack window in process: the 5000-client limit,
// Start and Stop by selection, the box of an inactive client, the delete questions, sorting,
// the activity mark, the column widths, the dialog layouts and the hidden rack window.
#include "controls/CanvasPanelEx.h"
#include "controls/OwnMsgDlg.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/frm_clientsetup.h"
#include "engine/ui/fr_valBool.h"
#include "rack/frm_ipsetmulti.h"
#include "rack/frm_zelrack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using racktest::answerDialog;

namespace {

// Each test gets a fresh main form with one rack, made through the same button and dialog a user
// takes. The form stays the owner of everything: the tests hold plain pointers into it, and
// message boxes are answered by a hook instead of being shown for an answer.
class RackTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration directory is redirected before the form exists and cleared again after
        // the form is gone, so the form's whole life falls inside the temporary directory.
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
        // The answer has to be armed before the click, because the click itself brings up the
        // dialog and the next line already expects the finished rack.
        answerDialog<TNewRackInstance_Form>([](TNewRackInstance_Form *d) { d->accept(); });
        m_form->AddRack_TB->click();
        m_rack = m_form->FindRackByTab(0);
        ASSERT_NE(m_rack, nullptr);
        m_tree = m_form->TreeFrame(m_rack->Number);
        ASSERT_NE(m_tree, nullptr);
        // Boxes are recorded as "title: text" in the order they appear. The hook goes in after the
        // rack is made, so m_asked starts empty for the test body.
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            m_asked << d.Dlg->windowTitle() + ": " + d.MessageText();
            return m_answer;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is taken out first; boxes raised while the form
        // closes no longer reach m_asked.
        TMsgDlg::SetAnswerHook(nullptr);
        m_form->close();
        // From here on m_rack and m_tree dangle, since both point into what the form owned.
        m_form.reset();
        RackConfigDir().clear();
    }
    // An active UDP client toward a port nobody listens on (connects at once).
    PRackClientListEntry addUdp(const QString &name, qint32 addr = 0x7F000001)
    {
        // The arguments are the number of clients, the number of servers and the protocol. A new
        // entry goes to the end of the list, which is why back() finds it.
        m_tree->AddClients(1, 0, protUdp);
        PRackClientListEntry s = m_rack->Rack->Clients.back().get();
        s->Client->SetActive(true);
        s->Client->SetName(name);
        s->Client->SetDestIpAddr(addr);
        s->Client->SetDestIpPort(9);
        return s;
    }
    // Reads the file from disk on each call, so a check against it proves that a write took place
    // and not merely that the list in memory changed.
    QByteArray listFile() { return zeltest::readFile(m_form->RackListFile); }

    // Declared before m_form and therefore destroyed after it: the directory outlives the form
    // even if TearDown did not get to reset it.
    zeltest::TempHome m_home;
    std::unique_ptr<TZelRack_MainForm> m_form;
    PZelRackListEntry m_rack = nullptr;
    TTreeRack_Frame *m_tree = nullptr;
    QStringList m_asked;
    // The result handed back for each box. The delete test uses 1 for Yes and 2 for Cancel; a test
    // may change it between two clicks.
    int m_answer = 1;
};

} // namespace

// AddClients returns how many entries really went in, so a call that hits the limit is told apart
// from a complete one by its result as well as by the box.
TEST_F(RackTree, FiveThousandClientsAreTheLimitAndAddingManyStopsThere)
{
    EXPECT_EQ(m_tree->AddClients(4995, 0, protUdp), 4995);
    EXPECT_TRUE(m_asked.isEmpty());
    // 10 clients and 10 servers: 5 go in, then the box, then nothing more.
    EXPECT_EQ(m_tree->AddClients(10, 10, protTcp), 5);
    // 4995 + 5 = 5000: the second call fills the rack exactly, and the other 15 of its 20 entries
    // are dropped.
    EXPECT_EQ(m_rack->Rack->ClientCount(), 5000);
    EXPECT_EQ(m_tree->RowCount(), 5000);
    // Clients are added before servers, so with room for five the last entry is still a client and
    // none of the ten servers got in.
    EXPECT_EQ(m_rack->Rack->Clients.back()->Client->RackClientType(), rctClient);
    // One box for the whole call, not one for each of the 15 entries that found no room.
    EXPECT_EQ(m_asked, QStringList{"Zel-Rack Error: Max. number of Rack-Clients reached!"});
    // The 5001st single add is refused before any dialog opens.
    m_asked.clear();
    // No dialog answer is armed here, so this click relies on the limit being checked before the
    // settings dialog is opened.
    m_tree->AddClient_TB->click();
    EXPECT_EQ(m_asked, QStringList{"Zel-Rack Error: Max. number of Rack-Clients reached!"});
    EXPECT_EQ(m_rack->Rack->ClientCount(), 5000);
    // 5000 rows sort by name and back.
    for (qint32 i = 0; i < 5000; ++i)
        m_rack->Rack->Clients[size_t(i)]->Client->SetName(QStringLiteral("n%1").arg(4999 - i, 4, 10, QChar('0')));
    // The header's signal is emitted directly in place of a mouse click. Entry 0 is named n4999
    // and entry 4999 is n0000, so an ascending sort has to reverse the whole list; the padding to
    // four digits makes text order equal number order.
    m_tree->Rack_VST->header()->sectionClicked(1);
    EXPECT_EQ(m_tree->SlotAtViewRow(0)->Client->Name(), "n0000");
    EXPECT_EQ(m_tree->SlotAtViewRow(4999)->Client->Name(), "n4999");
    // A second click on the same column turns the direction round.
    m_tree->Rack_VST->header()->sectionClicked(1);
    EXPECT_EQ(m_tree->SlotAtViewRow(0)->Client->Name(), "n4999");
}

// A single selected row counts as no selection, because one row is selected by merely clicking it;
// from two rows on, the selection limits both buttons.
TEST_F(RackTree, StartAndStopActOnEveryActiveClientUnlessTwoOrMoreRowsAreSelected)
{
    PRackClientListEntry a = addUdp("a"), b = addUdp("b"), c = addUdp("c");
    PRackClientListEntry off = addUdp("off");
    // addUdp makes each client active, so this one is switched off afterwards. It appears in no
    // expected list, whatever is selected.
    off->Client->SetActive(false);
    struct Case {
        QList<PRackClientListEntry> selected;
        QList<PRackClientListEntry> started;
    };
    // Nothing selected starts a, b and c; b alone selected still starts all three; a and c
    // selected leave b stopped.
    const Case cases[] = {{{}, {a, b, c}}, {{b}, {a, b, c}}, {{a, c}, {a, c}}};
    for (const Case &k : cases) {
        m_tree->SelectSlots(k.selected);
        m_tree->Start_TB->click();
        for (PRackClientListEntry s : {a, b, c, off}) {
            const bool want = k.started.contains(s);
            // A connect may take a moment, so the state is polled up to a limit instead of being
            // read once.
            EXPECT_TRUE(zeltest::waitFor([&] { return s->Client->Connected() == want; }, 5000))
                << qPrintable(s->Client->Name()) << " with " << k.selected.size() << " selected";
            // The tick in the tree must agree with the connection, also for the clients that were
            // left alone.
            EXPECT_EQ(m_tree->IsTicked(s), want);
        }
        // The selection is dropped before Stop so that it reaches every running client; the next
        // case then starts with all of them down.
        m_tree->SelectSlots({});
        m_tree->Stop_TB->click();
        for (PRackClientListEntry s : {a, b, c})
            EXPECT_TRUE(zeltest::waitFor([&] { return !s->Client->Connected(); }, 5000));
    }
}

// The box is driven through the model's setData, the way the view does it when a user ticks it.
// Rows follow the order of adding, so row 0 is "on" and row 1 is "off".
TEST_F(RackTree, TheBoxOfAnInactiveClientSpringsBackAndAnActiveOneStartsItsClient)
{
    PRackClientListEntry on = addUdp("on"), off = addUdp("off");
    off->Client->SetActive(false);
    QAbstractItemModel *m = m_tree->Rack_VST->model();
    m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    // The model is read back because the refusal shows in the state it reports afterwards, not in
    // a message.
    EXPECT_EQ(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(off->Client->Connected());
    m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(zeltest::waitFor([&] { return on->Client->Connected(); }, 5000));
    // The accepted tick also makes its row the selection. The refused tick on row 1 adds nothing
    // to it.
    EXPECT_EQ(m_tree->SelectedSlots(), QList<PRackClientListEntry>{on});
    // An inactive client shows grey and no image; an active one black with its images.
    EXPECT_EQ(m->data(m->index(1, 2), Qt::ForegroundRole).value<QColor>(), QColor(80, 80, 80));
    EXPECT_FALSE(m->data(m->index(1, 8), Qt::DecorationRole).isValid());
    // Column 1 of the active row has a colour of its own, dark red, while the inactive row is
    // checked for grey in column 2.
    EXPECT_EQ(m->data(m->index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 0));
    EXPECT_TRUE(m->data(m->index(0, 8), Qt::DecorationRole).isValid());
    EXPECT_EQ(m->data(m->index(0, 3), Qt::DisplayRole).toString(), "127.0.0.1:9");
    EXPECT_EQ(m->data(m->index(0, 2), Qt::DisplayRole).toString(), "UDP");
}

// Deleting must also remove the client's number from the keep-alive and reconnect lists, which
// hold plain indexes and would otherwise name a client that is gone.
TEST_F(RackTree, DeleteAsksAsQuotedAndWritesTheListOnce)
{
    QList<PRackClientListEntry> s;
    for (int i = 0; i < 5; ++i)
        s << addUdp(QStringLiteral("del%1").arg(i));
    // All five names are put on disk first, so that a name absent later can be put down to the
    // deletion.
    m_form->WriteRackList(false);
    // The index is copied now because the entry behind s[0] is freed by the deletion, while the
    // checks after it still need its number.
    const qint32 idx0 = s[0]->Index;
    m_form->AddAytClient(idx0);
    // The message is queued, not handled at once. sendPostedEvents on the next line delivers it
    // without running an event loop, which fills the reconnect list before the assertion.
    PostMessage(m_form->Handle(), MsgNoRackAction, RackActReconnect, idx0);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(m_form->ReconnectList().size(), 1);
    // One row, Cancel then Yes.
    m_tree->SelectSlots({s[0]});
    m_answer = 2;
    m_tree->DelClient_TB->click();
    EXPECT_EQ(m_rack->Rack->ClientCount(), 5);
    m_answer = 1;
    // After this click s[0] must not be touched any more; the checks below go by idx0.
    m_tree->DelClient_TB->click();
    EXPECT_EQ(m_rack->Rack->ClientCount(), 4);
    EXPECT_EQ(m_rack->Rack->FindByIndex(idx0), nullptr);
    EXPECT_TRUE(m_form->ReconnectList().isEmpty());
    // The guard is a temporary, so it holds the list just for the length of this one expression.
    EXPECT_FALSE(TThreadList<qint32>::Guard(m_form->AytClientList())->contains(idx0));
    // The test asks for no write after the deletion, so the list file must have been rewritten by
    // the delete itself.
    EXPECT_FALSE(listFile().contains("del0"));
    // Three rows: the other question; Cancel keeps them, Yes deletes them.
    m_tree->SelectSlots({s[1], s[2], s[3]});
    m_answer = 2;
    m_tree->DelClient_TB->click();
    EXPECT_EQ(m_rack->Rack->ClientCount(), 4);
    m_answer = 1;
    m_tree->DelClient_TB->click();
    EXPECT_EQ(m_rack->Rack->ClientCount(), 1);
    EXPECT_EQ(m_tree->RowCount(), 1);
    // m_asked is not cleared in between, so it holds all four questions. They are compared letter
    // for letter: whoever changes the wording of either question has to change it here as well.
    EXPECT_EQ(m_asked, (QStringList{"Zel-Rack: Delete selected Rack-Client! Are you sure?",
                                    "Zel-Rack: Delete selected Rack-Client! Are you sure?",
                                    "Zel-Rack: Delete selecteded Rack-Clients! Are you sure?",
                                    "Zel-Rack: Delete selecteded Rack-Clients! Are you sure?"}));
    const QByteArray file = listFile();
    EXPECT_FALSE(file.contains("del2"));
    // del4 was not selected in either round and shows that the rewritten file still holds the
    // rest.
    EXPECT_TRUE(file.contains("del4"));
}

// The mark is set by a posted message that carries just an index, so the receiver has to cope with
// a client deleted between posting and delivery.
TEST_F(RackTree, ActivityMarkIsClearedAfterItsTimeAndAMessageForAGoneSlotDoesNothing)
{
    PRackClientListEntry s = addUdp("act");
    PostMessage(m_form->Handle(), MsgNoRackAction, RackActActivity, s->Index);
    // With a single client in the rack, Index + 1000 belongs to no slot.
    PostMessage(m_form->Handle(), MsgNoRackAction, RackActActivity, s->Index + 1000);
    QCoreApplication::sendPostedEvents();
    // Checked right after delivery and without waiting: the mark is set by the message itself and
    // later goes away with no further call.
    EXPECT_TRUE(m_tree->IsMarked(s));
    EXPECT_TRUE(zeltest::waitFor([&] { return !m_tree->IsMarked(s); }, 5000));
}

TEST_F(RackTree, ColumnWidthsDefaultAndAreKeptPerRack)
{
    QHeaderView *h = m_tree->Rack_VST->header();
    // Pairs of column number and default width. Columns 5 and 6 are left out and so are free to
    // differ.
    const int want[][2] = {{0, 24}, {1, 100}, {2, 50},  {3, 100}, {4, 100}, {7, 24},
                           {8, 30}, {9, 55},  {10, 60}, {11, 60}, {12, 24}, {13, 24}};
    for (const auto &w : want)
        EXPECT_EQ(h->sectionSize(w[0]), w[1]) << "column " << w[0];
    // The shown order after the moves.
    QList<int> shown;
    for (int i = 0; i < h->count(); ++i)
        shown << h->logicalIndex(i);
    // The list gives the column number at each visible position. The narrow columns 8, 0, 7, 12
    // and 13 stand before the name in column 1, and column 6 comes last. Widths and clicks still
    // go by column number, not by position.
    EXPECT_EQ(shown, (QList<int>{8, 0, 7, 12, 13, 1, 2, 3, 9, 4, 5, 10, 11, 6}));
    h->resizeSection(1, 177);
    h->resizeSection(11, 33);
    m_tree->SaveColumnWidths();
    const QString n = QString::number(m_rack->Number);
    // The key is built from the column number and the rack number, which keeps racks apart. The
    // fallback of 0 would show up here if nothing had been stored.
    EXPECT_EQ(ReadRegInteger(GetInstanceRegKey(), "w_1_rackvst_" + n, 0), 177);
    EXPECT_EQ(ReadRegInteger(GetInstanceRegKey(), "w_11_rackvst_" + n, 0), 33);
    // Column 1 is moved away from its stored width, so 177 can come back by loading alone.
    h->resizeSection(1, 50);
    m_tree->LoadColumnWidths();
    EXPECT_EQ(h->sectionSize(1), 177);
    EXPECT_EQ(h->sectionSize(11), 33);
}

// The form is not opened here: FormShow fills it from Slot, and isVisibleTo(d) tells whether a
// part would be seen if the form were shown.
TEST_F(RackTree, ClientDialogLayoutFollowsRoleAndProtocol)
{
    TZelRackClientSettings_Form *d = m_form->ClientSettingsForm();
    // The slot is not yet in the rack's list; this test owns it until it is handed over further
    // down.
    auto slot = m_form->Store().AddRackClientSlot(m_rack->Rack.get());
    TZelRackClient *c = slot->Client.get();
    c->SetDestIpAddr(0x0A000001); // 10.0.0.1
    c->SetBindIpPort(4711);
    c->SetIpcId(QStringLiteral("ipc_x"));
    d->Slot = slot.get();
    struct Case {
        TIpProtocol prot;
        TZelRackClientType type;
        QString item, label, dest;
        bool destEnabled, ipShown, ipcShown, serverEnabled, clientChosen;
    };
    const Case cases[] = {
        {protUdp, rctServer, "UDP", "Listener Port", "0.0.0.0", false, true, false, true, false},
        {protTcp, rctClient, "TCP", "Destination Address/Port", "10.0.0.1", true, true, false, true, true},
        {protIpc, rctServer, "IPC", "", "", false, false, true, false, true},
        {protHttp, rctClient, "TCP", "Destination Address/Port", "10.0.0.1", true, true, false, true, true},
    };
    // Filled by the rows with an address group and used by the IPC row, so at least one such row
    // has to stand before the IPC row in the table.
    int ipHeight = -1;
    for (const Case &k : cases) {
        c->SetProtocol(k.prot);
        c->SetRackClientType(k.type);
        d->FormShow();
        SCOPED_TRACE(k.item.toStdString() + " " + std::to_string(int(k.prot)));
        EXPECT_EQ(d->Prot_ComboBox->currentText(), k.item);
        EXPECT_EQ(d->ConnParam_GB->isVisibleTo(d), k.ipShown);
        EXPECT_EQ(d->Ipc_GB->isVisibleTo(d), k.ipcShown);
        EXPECT_EQ(d->Server_RB->isEnabled(), k.serverEnabled);
        EXPECT_EQ(d->Client_RB->isChecked(), k.clientChosen);
        EXPECT_EQ(d->ID_Panel->text(), QString::number(slot->Index));
        if (k.ipShown) {
            EXPECT_EQ(d->Dest_Label->text(), k.label);
            EXPECT_EQ(d->DestIp_Frame->GetIpAddr(), k.dest);
            EXPECT_EQ(d->DestIp_Frame->Ip1_Edit->isEnabled(), k.destEnabled);
            // The client keeps bind port 4711 throughout; for a UDP server the box shows 0 and is
            // locked, so a displayed 0 does not mean the stored port is 0.
            EXPECT_EQ(d->BindIp_Frame->GetPort(), k.destEnabled ? 4711 : 0);
            EXPECT_EQ(d->BindIp_Frame->Port_Edit->isEnabled(), k.destEnabled);
            // The group is as high as its address boxes need; the dialog takes its height.
            EXPECT_GE(d->ConnParam_GB->height(), d->ConnParam_GB->sizeHint().height());
            ipHeight = d->height();
        } else {
            EXPECT_EQ(d->IpcId_Edit->text(), "ipc_x");
            EXPECT_GE(d->Ipc_GB->height(), d->Ipc_GB->sizeHint().height());
            // One group in place of the other: the dialog differs by their heights.
            EXPECT_EQ(d->height() - d->Ipc_GB->height(), ipHeight - d->ConnParam_GB->sizeHint().height());
        }
    }
    // Switching a UDP server to Client shows the client's address at once.
    c->SetProtocol(protUdp);
    c->SetRackClientType(rctServer);
    d->FormShow();
    // Setting the button from code is enough to refill the fields; FormShow is not called a second
    // time.
    d->Client_RB->setChecked(true);
    EXPECT_EQ(d->Dest_Label->text(), "Destination Address/Port");
    EXPECT_EQ(d->DestIp_Frame->GetIpAddr(), "10.0.0.1");
    // The protocol box takes no typed text.
    EXPECT_FALSE(d->Prot_ComboBox->isEditable());
    // OK applies the fields and writes the list file.
    d->Name_Edit->setText(QStringLiteral("Edited"));
    d->Prot_ComboBox->setCurrentIndex(d->Prot_ComboBox->findText("TCP"));
    d->Server_RB->setChecked(true);
    d->DestIp_Frame->SetPort(5000);
    // The plain pointer is taken before the move, as slot is empty after the next line.
    PRackClientListEntry raw = slot.get();
    // The rack takes ownership, and the entry itself stays where it is, so d->Slot remains valid.
    // It has to be in the rack before OK, or the list file would be written without it.
    m_rack->Rack->AppendClient(std::move(slot));
    d->Ok_BitBtnClick();
    // The form is shared and outlives this test's use of the entry, so it is left without a
    // pointer to it.
    d->Slot = nullptr;
    EXPECT_EQ(raw->Client->Name(), "Edited");
    EXPECT_EQ(raw->Client->Protocol(), protTcp);
    EXPECT_EQ(raw->Client->RackClientType(), rctServer);
    EXPECT_EQ(raw->Client->DestIpPort(), 5000);
    EXPECT_TRUE(listFile().contains("<sName>Edited</sName>"));
}

// A slot is created before its dialog opens. OK moves it into the rack and Cancel drops it, but
// the number it took is not given out again.
TEST_F(RackTree, AddClientOkAppendsAndCancelFreesAndAddManyTakesMultiProt)
{
    answerDialog<TZelRackClientSettings_Form>([](TZelRackClientSettings_Form *d) {
        d->Name_Edit->setText(QStringLiteral("ViaDialog"));
        d->Ok_BitBtn->click();
    });
    m_tree->AddClient_TB->click();
    ASSERT_EQ(m_rack->Rack->ClientCount(), 1);
    EXPECT_EQ(m_rack->Rack->Clients[0]->Client->Name(), "ViaDialog");
    EXPECT_EQ(m_tree->RowCount(), 1);
    EXPECT_TRUE(listFile().contains("ViaDialog"));
    // The number of the first client; the cancelled dialog then takes the next one, used + 1.
    const qint32 used = m_rack->Rack->Clients[0]->Index;
    answerDialog<TZelRackClientSettings_Form>([](TZelRackClientSettings_Form *d) { d->Cancel_BitBtn->click(); });
    m_tree->AddClient_TB->click();
    EXPECT_EQ(m_rack->Rack->ClientCount(), 1);
    // Add many: MultiProt 0 shows "UDP"; choosing "TCP" stores 1 before OK.
    RackSettings().MultiProt = 0;
    QString shown;
    answerDialog<TAddRackClients_Form>([&shown](TAddRackClients_Form *d) {
        shown = d->Prot_ComboBox->currentText();
        const int tcp = d->Prot_ComboBox->findText("TCP");
        d->Prot_ComboBox->setCurrentIndex(tcp);
        // Qt emits activated for a choice by the user and not for setCurrentIndex, so it is
        // emitted by hand; the choice is stored in MultiProt on that signal.
        emit d->Prot_ComboBox->activated(tcp);
        d->Client_SpinEdit->setValue(2);
        d->Server_SpinEdit->setValue(1);
        d->Ok_BitBtn->click();
    });
    m_tree->AddMulti_TB->click();
    EXPECT_EQ(shown, "UDP");
    EXPECT_EQ(RackSettings().MultiProt, 1);
    // 1 from the first dialog + 2 clients + 1 server = 4. The server comes last, at position 3.
    ASSERT_EQ(m_rack->Rack->ClientCount(), 4);
    EXPECT_EQ(m_rack->Rack->Clients[3]->Client->RackClientType(), rctServer);
    EXPECT_EQ(m_rack->Rack->Clients[1]->Client->Protocol(), protTcp);
    EXPECT_GT(m_rack->Rack->Clients[1]->Index, used + 1); // the cancelled number stays used
    // The settings are shared by the whole process, so the value is put back for the tests that
    // follow.
    RackSettings().MultiProt = 0;
}

// Each case brings the clients to the same starting state, opens the form through the edit button,
// records who is connected from inside the open form, and compares again once it has closed.
TEST_F(RackTree, AnEditStopsOnlyTheEditedClientsWhileOpenAndStartsAgainWhatRan)
{
    // a, b and c run, idle does not; the edit takes a, b and idle (or a alone).
    PRackClientListEntry a = addUdp("a"), b = addUdp("b"), c = addUdp("c"), idle = addUdp("idle");
    m_tree->SelectSlots({});
    m_tree->Start_TB->click();
    ASSERT_TRUE(
        zeltest::waitFor([&] { return a->Client->Connected() && b->Client->Connected() && c->Client->Connected(); },
                         5000));
    // Idle stays active but is not running, which separates "was running" from "may run": an edit
    // that restarted every active client would wrongly bring it up.
    idle->Client->Disconnect();
    m_tree->UpdateCheckStates();
    struct Case {
        const char *name;
        QList<PRackClientListEntry> edited;
        bool ok;
        bool deactivate; // the form makes the edited clients inactive: they stay down
    };
    const Case cases[] = {{"multi, cancel", {a, b, idle}, false, false},
                          {"multi, ok", {a, b, idle}, true, false},
                          {"multi, ok, made inactive", {a, b, idle}, true, true},
                          {"one row, cancel", {a}, false, false},
                          {"one row, ok", {a}, true, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The case that makes clients inactive leaves them so, and Start passes over inactive
        // clients; without this the cases after it could not begin with a and b running.
        for (PRackClientListEntry s : {a, b, idle})
            s->Client->SetActive(true);
        m_tree->SelectSlots({});
        m_tree->Start_TB->click();
        idle->Client->Disconnect();
        // Disconnect was called on the client itself, past the tree's buttons, so the ticks have
        // to be brought in line by hand.
        m_tree->UpdateCheckStates();
        ASSERT_TRUE(zeltest::waitFor([&] { return a->Client->Connected() && b->Client->Connected(); }, 5000));
        m_tree->SelectSlots(k.edited);
        QMap<QString, bool> whileOpen;
        auto look = [&] {
            for (PRackClientListEntry s : {a, b, c, idle})
                whileOpen[s->Client->Name()] = s->Client->Connected();
        };
        // Two or more rows open the multi form, one row opens the ordinary client dialog, so a
        // different dialog type must be armed for each.
        if (k.edited.size() > 1) {
            answerDialog<zelrack::TIpSetMulti_Form>([&](zelrack::TIpSetMulti_Form *f) {
                look();
                if (k.deactivate) {
                    // Parameter 1 is ticked and given the value false. The frame's own OK has to
                    // come before the form's, as it hands the value over to the form.
                    f->SetParamChecked(1, true);
                    f->ValBool_Frame->Value_CB->setChecked(false);
                    f->ValBool_Frame->OK_BitBtn->click();
                }
                (k.ok ? f->Ok_BitBtn : f->Cancel_BitBtn)->click();
            });
        } else {
            answerDialog<TZelRackClientSettings_Form>([&](TZelRackClientSettings_Form *d) {
                look();
                (k.ok ? d->Ok_BitBtn : d->Cancel_BitBtn)->click();
            });
        }
        // The click comes back after the armed answer has closed the form, so whileOpen is filled
        // by the next line.
        m_tree->EditClient_TB->click();
        EXPECT_FALSE(whileOpen.value("a")) << "an edited client is stopped while the form is open";
        // b is part of each multi edit and is down then; when a alone is edited, b must be up.
        EXPECT_EQ(whileOpen.value("b"), k.edited.size() == 1);
        EXPECT_TRUE(whileOpen.value("c")) << "a client that is not edited keeps running";
        EXPECT_TRUE(c->Client->Connected());
        for (PRackClientListEntry s : {a, b}) {
            if (k.deactivate) {
                // No waiting here: clients made inactive are not started again, so they must be
                // down as soon as the edit returns.
                EXPECT_FALSE(s->Client->Connected()) << qPrintable(s->Client->Name());
                EXPECT_FALSE(m_tree->IsTicked(s)) << qPrintable(s->Client->Name());
            } else {
                EXPECT_TRUE(zeltest::waitFor([&] { return s->Client->Connected(); }, 5000))
                    << qPrintable(s->Client->Name()) << ": what ran starts again";
                EXPECT_TRUE(m_tree->IsTicked(s)) << qPrintable(s->Client->Name());
            }
        }
        EXPECT_FALSE(idle->Client->Connected()) << "what did not run is not started";
        EXPECT_FALSE(m_tree->IsTicked(idle));
    }
}

// 7 clients and 3 servers give 10 entries, and the file is read while the form is still open, so
// the count does not depend on a write at closing.
TEST_F(RackTree, AddManyWritesTheListOnceItsClientsAreIn)
{
    answerDialog<TAddRackClients_Form>([](TAddRackClients_Form *d) {
        d->Client_SpinEdit->setValue(7);
        d->Server_SpinEdit->setValue(3);
        d->Ok_BitBtn->click();
    });
    m_tree->AddMulti_TB->click();
    ASSERT_EQ(m_rack->Rack->ClientCount(), 10);
    // Without a normal close (a hang-up, a crash) the file is what survives.
    EXPECT_EQ(listFile().count("<ZelRackClient_Entry>"), 10);
}

// The window exists for each rack from the start, but neither adding the rack nor its button
// brings it up.
TEST_F(RackTree, RackWindowExistsPerRackAndStaysHiddenAsItsOpener)
{
    TRack_Form *f = m_form->RackForm(m_rack->Number);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->objectName(), "RackForm_" + QString::number(m_rack->Number));
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(m_tree->RackForm_TB->isVisibleTo(m_tree));
    // click() also works on a hidden button, so this covers the handler and not just the button's
    // absence from view.
    m_tree->RackForm_TB->click();
    EXPECT_FALSE(f->isVisible());
    f->show();
    const int h = f->height();
    // The first double click folds the window to the height of its title panel, the second brings
    // back the height noted before.
    f->Top_PanelDblClick();
    EXPECT_EQ(f->height(), f->Top_Panel->height());
    f->Top_PanelDblClick();
    EXPECT_EQ(f->height(), h);
    f->Exit_TBClick();
    EXPECT_FALSE(f->isVisible());
}

// The rack instance dialog is wide enough for its whole title in a window manager's bold title
// font beside the title bar's buttons (it read "Setup…stance").
TEST(RackInstanceDialog, TitleFitsItsWidth)
{
    TNewRackInstance_Form d;
    d.show();
    QCoreApplication::processEvents();
    QFont title = d.font();
    title.setBold(true);
    // Bold and 20 per cent larger stands in for the window manager's title font, and the 100
    // pixels added below leave room for the buttons.
    title.setPointSizeF(title.pointSizeF() * 1.2);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Setup Rack-Instance"));
    EXPECT_GE(d.width(), QFontMetrics(title).horizontalAdvance(d.windowTitle()) + 100);
    d.reject();
}

// The rack window has no frame of the window manager's: a drag of its title bar moves it.
TEST_F(RackTree, RackWindowMovesByItsTitleBar)
{
    TRack_Form *f = m_form->RackForm(m_rack->Number);
    ASSERT_NE(f, nullptr);
    f->show();
    f->move(100, 100);
    // Read back after the move instead of assuming 100, 100, so that the check measures the drag
    // alone.
    const QPoint from = f->pos();
    const QPoint press(60, f->Top_Panel->height() / 2);
    QTest::mousePress(f->Top_Panel, Qt::LeftButton, Qt::NoModifier, press);
    // The local position is shifted by (30, 20) while the global one stays at the press point, so
    // the expected shift follows from the local position. As usual for a move, the left button is
    // given as held and not as the button that changed.
    QMouseEvent move(QEvent::MouseMove, QPointF(press + QPoint(30, 20)), QPointF(f->Top_Panel->mapToGlobal(press)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f->Top_Panel, &move);
    QTest::mouseRelease(f->Top_Panel, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(f->pos(), from + QPoint(30, 20));
    f->Exit_TBClick();
}

// Renders the windows at their default size (RACK_GRAB_DIR set) for a look by eye.
TEST_F(RackTree, GrabWindows)
{
    const QString dir = qEnvironmentVariable("RACK_GRAB_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "RACK_GRAB_DIR not set";
    addUdp("udp-client");
    m_tree->AddClients(1, 1, protTcp);
    m_form->grab().save(dir + "/main.png");
    TZelRackClientSettings_Form *d = m_form->ClientSettingsForm();
    // The dialog borrows the first client for the picture and is released from it again below.
    d->Slot = m_rack->Rack->Clients[0].get();
    d->FormShow();
    d->grab().save(dir + "/clientsetup.png");
    d->Slot = nullptr;
    m_form->AddClientsForm()->FormShow();
    m_form->AddClientsForm()->grab().save(dir + "/addclients.png");
    TRack_Form *f = m_form->RackForm(m_rack->Number);
    // grab() renders a widget without showing it, so the rack window stays hidden.
    f->grab().save(dir + "/rackform.png");
}
