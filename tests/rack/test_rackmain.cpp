// The rack main window in process: adding (OK and Cancel), renaming and deleting racks, the
// delete question, the rack list file written after each, a slot's messages by number, the tab
// text of a name with "&", the about box, and the keep-alive indexes read at start.
#include "controls/OwnMsgDlg.h"
#include "core/progprofile.h"
#include "core/ui/frm_about.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Answers the next "Setup Rack-Instance" dialog: a name and OK, or Cancel.
void answerNewRack(const QString &name, bool ok)
{
    // The dialog runs its own event loop inside the click that opens it, so the caller arms this
    // timer first and its ticks reach the dialog from within that loop. It lives on the heap
    // because it must outlast this function.
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, ok] {
        // The cast gives null while no modal window is up and also for a different dialog; in both
        // cases polling goes on.
        auto *d = dynamic_cast<TNewRackInstance_Form *>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped before the dialog is closed, so that no further tick answers a second one;
        // deleteLater, because this code runs inside the timer's own signal.
        poll->stop();
        poll->deleteLater();
        // An empty name leaves the text the dialog proposes, which is how the first test gets
        // "ZelRack-000".
        if (!name.isEmpty())
            d->Name_Edit->setText(name);
        ok ? d->accept() : d->reject();
    });
    poll->start();
}

class RackMain : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the form is built, because the form reads its files from here at start. The
        // slash belongs to the value: file names are appended to it directly.
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
    }
    void TearDown() override
    {
        // Hooks set by the tests refer to their local variables, which are gone by now, so the
        // hook is removed before the form closes.
        TMsgDlg::SetAnswerHook(nullptr);
        m_form->close();
        m_form.reset();
        RackConfigDir().clear();
    }
    QByteArray listFile() { return zeltest::readFile(m_form->RackListFile); }
    zeltest::TempHome m_home;
    std::unique_ptr<TZelRack_MainForm> m_form;
};

} // namespace

TEST_F(RackMain, AddRenameAndDeleteRacks)
{
    answerNewRack(QString(), true);
    m_form->AddRack_TB->click();
    ASSERT_EQ(m_form->Rack_PageControl->count(), 1);
    EXPECT_EQ(m_form->Rack_PageControl->tabText(0), "ZelRack-000");
    EXPECT_TRUE(listFile().contains("<sName>ZelRack-000</sName>"));
    // Cancel frees the prepared rack; its number stays used.
    answerNewRack(QString(), false);
    m_form->AddRack_TB->click();
    EXPECT_EQ(m_form->Rack_PageControl->count(), 1);
    answerNewRack(QStringLiteral("Second"), true);
    m_form->AddRack_TB->click();
    ASSERT_EQ(m_form->Rack_PageControl->count(), 2);
    EXPECT_EQ(m_form->Rack_PageControl->currentIndex(), 1);
    // Numbers count from 0: the first rack took 0, the cancelled one 1, so this one has 2 although
    // its tab index is 1.
    EXPECT_EQ(m_form->FindRackByTab(1)->Number, 2);
    EXPECT_NE(m_form->findChild<QWidget *>("ZelRackTab_2"), nullptr);
    // Rename: the caption follows.
    answerNewRack(QStringLiteral("Renamed"), true);
    m_form->EditRack_TB->click();
    EXPECT_EQ(m_form->Rack_PageControl->tabText(1), "Renamed");
    EXPECT_TRUE(listFile().contains("<sName>Renamed</sName>"));
    // Delete: Cancel keeps the rack, Yes deletes it.
    QStringList asked;
    // Button results: 2 is Cancel, 1 is Yes. The hook holds this variable by reference, so
    // assigning to it changes the answer to the next question.
    int answer = 2;
    TMsgDlg::SetAnswerHook([&](TMsgDlg &d) {
        asked << d.Dlg->windowTitle() + ": " + d.MessageText();
        return answer;
    });
    m_form->DelRack_TB->click();
    EXPECT_EQ(m_form->Rack_PageControl->count(), 2);
    answer = 1;
    m_form->DelRack_TB->click();
    EXPECT_EQ(m_form->Rack_PageControl->count(), 1);
    EXPECT_EQ(asked, QStringList(2, "Zel-Rack: Delete selected Zel-Rack! Are you sure?"));
    EXPECT_FALSE(listFile().contains("Renamed"));
}

TEST_F(RackMain, ReconnectionIsQueuedOncePerSlotAndAMessageForAGoneSlotDoesNothing)
{
    answerNewRack(QString(), true);
    m_form->AddRack_TB->click();
    PZelRackListEntry r = m_form->FindRackByTab(0);
    ASSERT_NE(r, nullptr);
    auto slot = m_form->Store().AddRackClientSlot(r->Rack.get());
    // Copied before the slot is moved into the rack, as the local is not usable afterwards.
    const qint32 idx = slot->Index;
    r->Rack->AppendClient(std::move(slot));
    // Without its ticks the list stays as the messages leave it until it is checked.
    m_form->Reconnect_Timer->stop();
    // PostMessage just queues. The two equal messages must give one entry, while idx + 100 names
    // no slot and must give none.
    for (int i = 0; i < 2; ++i)
        PostMessage(m_form->Handle(), MsgNoRackAction, RackActReconnect, idx);
    PostMessage(m_form->Handle(), MsgNoRackAction, RackActReconnect, idx + 100);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(m_form->ReconnectList().size(), 1);
    EXPECT_EQ(m_form->ReconnectList()[0].SlotIndex, idx);
    // Deleting the rack takes its slots out of the list.
    TMsgDlg::SetAnswerHook([](TMsgDlg &) { return 1; });
    m_form->DelRack_TB->click();
    EXPECT_TRUE(m_form->ReconnectList().isEmpty());
    // The number no longer leads to a slot. There is nothing to compare here: the test passes when
    // handling the message ends normally.
    PostMessage(m_form->Handle(), MsgNoRackAction, RackActWentDown, idx);
    QCoreApplication::sendPostedEvents();
}

TEST_F(RackMain, AnAmpersandInARackNameIsShownAsItIsOnItsTab)
{
    const QString name = QStringLiteral("X<&>\"]]>Y");
    answerNewRack(name, true);
    m_form->AddRack_TB->click();
    ASSERT_EQ(m_form->Rack_PageControl->count(), 1);
    // "&&" draws one "&" and makes no accelerator.
    EXPECT_EQ(m_form->Rack_PageControl->tabText(0), QStringLiteral("X<&&>\"]]>Y"));
    EXPECT_EQ(m_form->FindRackByTab(0)->Rack->Name(), name);
    answerNewRack(QStringLiteral("A&B"), true);
    m_form->EditRack_TB->click();
    EXPECT_EQ(m_form->Rack_PageControl->tabText(0), QStringLiteral("A&&B"));
    EXPECT_EQ(m_form->FindRackByTab(0)->Rack->Name(), "A&B");
}

TEST_F(RackMain, TheAboutButtonOpensTheAboutBox)
{
    bool shown = false;
    racktest::answerDialog<TAbout_Form>([&](TAbout_Form *d) {
        shown = true;
        d->reject();
    });
    m_form->About_TB->click();
    EXPECT_TRUE(shown);
}

TEST_F(RackMain, AKeepAliveIndexThatNamesNoEntryIsNoneAfterTheStart)
{
    // SetUp's form has already started without the files written below; it goes, so that a second
    // one reads them.
    m_form->close();
    m_form.reset();
    // Entries 0 and 4294967295 exist; the slots name 7 (gone), 4294967295 (past the signed
    // range), 4294967296 (past 32 bits) and 0.
    ASSERT_TRUE(zeltest::writeFile(RackConfigDir() + "ayt_msg_0.xml",
                                   "<AytList><Ayt_Entry><sName>a</sName><sMsg>41</sMsg><idx>0</idx></Ayt_Entry>"
                                   "<Ayt_Entry><sName>top</sName><sMsg>42</sMsg><idx>4294967295</idx></Ayt_Entry>"
                                   "</AytList>"));
    QByteArray clients;
    const char *idx[] = {"7", "4294967295", "4294967296", "0"};
    // IDs start at 1 while i starts at 0, so the client with index text 4294967295 gets ID 2.
    for (int i = 0; i < 4; ++i)
        clients += "<ZelRackClient_Entry><ID>" + QByteArray::number(i + 1) + "</ID><sName>c" + QByteArray::number(i) +
                   "</sName><ayt_act>1</ayt_act><ayt_idx>" + idx[i] + "</ayt_idx></ZelRackClient_Entry>";
    ASSERT_TRUE(zeltest::writeFile(RackConfigDir() + "ZelRackList_0.xml",
                                   "<ZelRack><ZelRack_Entry><ID>0</ID><sName>R</sName><ZelRackClients>" + clients +
                                       "</ZelRackClients></ZelRack_Entry></ZelRack>"));
    // Made before the form, since the expected lines are logged while it starts.
    racktest::TLogLines log;
    m_form = std::make_unique<TZelRack_MainForm>();
    m_form->show();
    PZelRackListEntry r = m_form->FindRackByTab(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Rack->ClientCount(), 4);
    // 64 bits are needed: in a signed 32-bit value 4294967295 would turn into -1 and look the same
    // as none.
    const qint64 want[] = {-1, 4294967295LL, -1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r->Rack->ClientAt(i)->AytMsgIdx, want[i]) << "slot " << i;
    {
        // The guard holds the list's lock, and the block ends it before the waits below. The list
        // holds client IDs: 2 is there once, 1 is not, as its message 7 is gone.
        TThreadList<qint32>::Guard g(m_form->AytClientList());
        EXPECT_EQ(g->count(2), 1) << "the entry past the signed range serves its client";
        EXPECT_EQ(g->count(1), 0);
    }
    EXPECT_TRUE(log.WaitFor("keep-alive message #7 not found, set to none"));
    EXPECT_TRUE(log.WaitFor("ayt_idx 4294967296 out of range, read as none"));
    // What is written back names no gone entry.
    ASSERT_TRUE(m_form->WriteRackList(false));
    const QByteArray file = listFile();
    EXPECT_FALSE(file.contains("<ayt_idx>7</ayt_idx>"));
    EXPECT_TRUE(file.contains("<ayt_idx>4294967295</ayt_idx>"));
}
