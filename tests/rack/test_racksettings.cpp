// The rack's settings window in process: the modes (pages hidden while open, shown after,
// smNone after every close), Cancel still writing the keep-alive and processor lists, the
// keep-alive list and entry dialog (numbers, texts, hex input), a keep-alive entry deleted while
// a running client uses it, a client edited in its dialog while another client's keep-alives go
// on, the automatic-response list (rows, colours, every change rewriting "resp_msg_0.xml") and a
// processor deleted without a client/server assignment file, and the processor dialogs on the
// rack's own settings value.
#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "platform/IniFile.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/fr_preprocset.h"
#include "engine/ui/frm_preprocset.h"
#include "engine/ui/frm_proctest.h"
#include "engine/ui/frm_respmsg.h"
#include "engine/ui/frm_rule.h"
#include "engine/ui/recordlistmodel.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_setayt.h"
#include "rack/fr_setresp.h"
#include "rack/fr_treerack.h"
#include "rack/frm_clientsetup.h"
#include "rack/frm_settings.h"
#include "rack/frm_setupayt.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace racktest;

namespace {

// The dialogs are driven by clicks, with m_asked collecting the questions and m_answer replying to
// them. The keep-alive, response and processor lists used here are global, not members of the
// form.
class RackSettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        // ConfigDir is a separate global; it gets the same path, so that code using either one
        // stays inside the temporary directory.
        ConfigDir = RackConfigDir();
        QDir().mkpath(RackConfigDir() + QStringLiteral("PreProc"));
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            m_asked << d.MessageText();
            return m_answer;
        });
    }
    void TearDown() override
    {
        TMsgDlg::SetAnswerHook(nullptr);
        m_form->close();
        m_form.reset();
        RackConfigDir().clear();
        ConfigDir.clear();
    }
    PZelRackListEntry addRack()
    {
        answerDialog<TNewRackInstance_Form>([](TNewRackInstance_Form *d) { d->accept(); });
        m_form->AddRack_TB->click();
        return m_form->FindRackByTab(m_form->Rack_PageControl->count() - 1);
    }
    // An active UDP client toward Port with the keep-alive message Msg every Interval ms.
    PRackClientListEntry addKeepAliveClient(PZelRackListEntry Rack, int Port, const PAytMsgListEntry &Msg,
                                            qint32 Interval)
    {
        TTreeRack_Frame *tree = m_form->TreeFrame(Rack->Number);
        tree->AddClients(1, 0, protUdp);
        PRackClientListEntry s = Rack->Rack->Clients.back().get();
        s->Client->SetActive(true);
        s->Client->SetDestIpPort(Port);
        // Not waited for: the tests wait for the first keep-alives at the peer instead, which also
        // proves the connection.
        s->Client->Connect();
        s->AytAct = true;
        // The slot refers to the entry by number, not by pointer; -1 stands for none.
        s->AytMsgIdx = qint32(Msg->idx);
        s->AytTime = Interval;
        // Called after the fields are filled, since the keep-alive thread may take up the client
        // as soon as it is listed.
        m_form->AddAytClient(s->Index);
        return s;
    }
    PAytMsgListEntry addAytMsg(const QString &Name, const QString &Hex)
    {
        PAytMsgListEntry e = NewAytMsg();
        e->idx = AllocAytIdx();
        e->sName = Name;
        e->sMsg = Hex;
        // Marks the text as hex: 41 is sent as the single byte "A".
        e->bBin = true;
        AytMsgList().append(e);
        return e;
    }
    QString file(const char *name) const { return RackConfigDir() + QString::fromLatin1(name); }

    zeltest::TempHome m_home;
    std::unique_ptr<TZelRack_MainForm> m_form;
    QStringList m_asked;
    int m_answer = 1;
};

} // namespace

TEST_F(RackSettingsWindow, ModesHideThePagesWhileOpenAndCancelStillWritesBothLists)
{
    using P = zelrack::TSettings_Form::TPage;
    struct TCase {
        TSettingsMode Mode;
        P Current;
        QList<P> Shown;
    };
    // pgSeq is in each row: it stays shown in the keep-alive and response modes as well.
    const QList<TCase> cases = {
        {smNone, P::pgOptions, {P::pgOptions, P::pgPreProc, P::pgAyt, P::pgResp, P::pgTools, P::pgSeq}},
        {smAyt, P::pgAyt, {P::pgAyt, P::pgSeq}},
        {smResp, P::pgResp, {P::pgResp, P::pgSeq}},
    };
    zelrack::TSettings_Form *f = m_form->SettingsForm();
    for (const TCase &c : cases) {
        // Removed in each round, so that finding them again proves that this Cancel wrote them.
        QFile::remove(file("ayt_msg_0.xml"));
        QFile::remove(file("ZelRackPreproc.xml"));
        QList<P> shown;
        // pgCount is no page, so it cannot match if the window fails to open.
        P current = P::pgCount;
        answerDialog<zelrack::TSettings_Form>([&](zelrack::TSettings_Form *d) {
            for (int p = 0; p < P::pgCount; ++p)
                if (d->PageVisible(P(p)))
                    shown << P(p);
            current = d->CurrentPage();
            d->Cancel_BitBtn->click();
        });
        // The mode takes effect when the window opens and falls back to smNone on closing, so it
        // is set again each time.
        SettingsMode() = c.Mode;
        EXPECT_EQ(m_form->OpenSettings(), QDialog::Rejected);
        EXPECT_EQ(shown, c.Shown) << c.Mode;
        EXPECT_EQ(current, c.Current) << c.Mode;
        EXPECT_EQ(SettingsMode(), smNone);
        // f is the same window object, used again for the next opening: pages hidden by one mode
        // must not stay hidden.
        for (int p = 0; p < P::pgCount; ++p)
            EXPECT_TRUE(f->PageVisible(P(p))) << c.Mode << " " << p;
        // Cancel still writes the keep-alive list and the processor list.
        EXPECT_TRUE(QFile::exists(file("ayt_msg_0.xml"))) << c.Mode;
        EXPECT_TRUE(QFile::exists(file("ZelRackPreproc.xml"))) << c.Mode;
    }
    // The tray's "Settings" leaves the keep-alive thread running; Config_TB stops it while the
    // window is open and starts it again.
    ASSERT_NE(m_form->AytThread(), nullptr);
    // Starts true, so that false can come only from a look at the thread while the window was
    // open.
    bool running = true;
    answerDialog<zelrack::TSettings_Form>([&](zelrack::TSettings_Form *d) {
        running = m_form->AytThread() != nullptr;
        d->Ok_BitBtn->click();
    });
    m_form->Config_TB->click();
    EXPECT_FALSE(running);
    EXPECT_NE(m_form->AytThread(), nullptr);
}

TEST_F(RackSettingsWindow, KeepAliveFrameNumbersEntriesAndTheDialogInsistsOnNameAndMessage)
{
    NextAytIdx() = 8; // as after reading a file whose last entry had number 7
    TSetAyt_Frame frame(m_form.get());
    frame.ShowFrame();
    QStringList texts;
    answerDialog<TSetupAyt_Form>([&](TSetupAyt_Form *d) {
        // Five texts are collected: title, button text, Bin checked (1), 1000 as the default time,
        // and after the refused OK a 1 for still visible.
        texts << d->windowTitle() << d->Bin_RB->text() << QString::number(d->Bin_RB->isChecked())
              << QString::number(d->Time_SpinEdit->value());
        d->Ok_BitBtn->click(); // neither name nor message: both texts, stays open
        texts << QString::number(d->isVisible());
        d->Name_Edit->setText(QStringLiteral("first"));
        d->Msg_Memo->setPlainText(QStringLiteral("4142"));
        d->Ok_BitBtn->click();
    });
    frame.AytAdd_TB->click();
    EXPECT_EQ(texts, (QStringList{"Setup AYT Message", "BIN", "1", "1000", "1"}));
    EXPECT_EQ(m_asked, (QStringList{"Name is not defined", "Message is not defined"}));
    for (const char *n : {"second", "third"}) {
        answerDialog<TSetupAyt_Form>([n](TSetupAyt_Form *d) {
            d->Name_Edit->setText(QString::fromLatin1(n));
            d->Msg_Memo->setPlainText(QStringLiteral("41"));
            d->Ok_BitBtn->click();
        });
        frame.AytAdd_TB->click();
    }
    // Cancel of the add dialog leaves the list as it was.
    answerDialog<TSetupAyt_Form>([](TSetupAyt_Form *d) { d->Cancel_BitBtn->click(); });
    frame.AytAdd_TB->click();
    ASSERT_EQ(AytMsgList().size(), 3);
    // Counting goes on from the prepared 8: first 8, second 9, third 10.
    EXPECT_EQ(AytMsgList()[0]->idx, 8u);
    EXPECT_EQ(AytMsgList()[1]->idx, 9u);
    EXPECT_EQ(AytMsgList()[2]->idx, 10u);
    EXPECT_EQ(AytMsgList()[0]->sMsg, "4142");
    EXPECT_TRUE(AytMsgList()[0]->bBin);
    // Delete asks; Cancel keeps the entry.
    frame.FocusEntry(AytMsgList()[1]);
    // 2 keeps the focused "second"; with 1 it goes, and "third" moves up to position 1.
    m_answer = 2;
    frame.AytDel_TB->click();
    EXPECT_EQ(AytMsgList().size(), 3);
    EXPECT_EQ(m_asked.last(), "Delete selected AYT-Message! Are you sure?");
    m_answer = 1;
    frame.AytDel_TB->click();
    ASSERT_EQ(AytMsgList().size(), 2);
    EXPECT_EQ(AytMsgList()[1]->sName, "third");
}

TEST_F(RackSettingsWindow, HexInputIsCleanedAndOnlyHexKeysAreTaken)
{
    TSetupAyt_Form d;
    d.show();
    struct TCase {
        const char *Typed;
        const char *Shown;
        const char *Length;
    };
    // Anything but hex digits is dropped, and an odd count gets a leading zero: "12 3G" becomes
    // 123, then 0123, which is 2 bytes. "0a1b" is even and stays.
    for (const TCase c :
         {TCase{"12 3G", "0123", "2"}, TCase{"0a1b", "0a1b", "2"}, TCase{"", "", "0"}, TCase{"xyz12#3", "0123", "2"}}) {
        // Hex mode is switched off first, so the raw text can be put in and checking the button
        // again is a real change that triggers the cleaning.
        d.Hex_TB->setChecked(false);
        d.Msg_Memo->setPlainText(QString::fromLatin1(c.Typed));
        d.Hex_TB->setChecked(true);
        EXPECT_EQ(d.Msg_Memo->toPlainText(), c.Shown) << c.Typed;
        EXPECT_EQ(d.Len_Label->text(), c.Length) << c.Typed;
    }
    d.Msg_Memo->clear();
    d.Msg_Memo->setFocus();
    for (const QChar ch : QStringLiteral("a#.1")) {
        // Key code 0: the decision must rest on the event's text. Of "a#.1" the memo takes a and
        // 1.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(d.Msg_Memo, &press);
    }
    EXPECT_EQ(d.Msg_Memo->toPlainText(), "a1");
    // Without Hex_TB the length counts characters.
    d.Hex_TB->setChecked(false);
    d.Msg_Memo->setPlainText(QStringLiteral("hello"));
    EXPECT_EQ(d.Len_Label->text(), "5");
}

TEST_F(RackSettingsWindow, KeepAliveEntryDeletedWhileARunningClientUsesIt)
{
    TPeer peer(true);
    PZelRackListEntry rack = addRack();
    ASSERT_NE(rack, nullptr);
    PAytMsgListEntry msg = addAytMsg(QStringLiteral("fast"), QStringLiteral("41"));
    PRackClientListEntry slot = addKeepAliveClient(rack, peer.Port(), msg, 50);
    // Three keep-alives have to arrive before the entry is deleted, otherwise the client might not
    // be using it yet.
    ASSERT_EQ(peer.Recv(3).left(3), "AAA");
    TSetAyt_Frame frame(m_form.get());
    frame.ShowFrame();
    frame.FocusEntry(msg);
    m_answer = 1;
    frame.AytDel_TB->click();
    msg.reset(); // the list's and this test's references are gone
    EXPECT_TRUE(AytMsgList().isEmpty());
    // Deleting the entry resets the client that used its number to none and writes the rack list
    // at once.
    EXPECT_EQ(slot->AytMsgIdx, -1);
    EXPECT_TRUE(zeltest::readFile(m_form->RackListFile).contains("<ayt_idx>-1</ayt_idx>"));
    // The thread runs on and sends nothing more for that client.
    peer.Recv(1000, 300); // what was on its way
    // At one keep-alive in 50 ms, about ten would arrive in this time if the client were still
    // served.
    EXPECT_TRUE(peer.Recv(1, 500).isEmpty());
    EXPECT_NE(m_form->AytThread(), nullptr);
}

TEST_F(RackSettingsWindow, EditingOneClientLeavesAnotherClientsKeepAlivesGoing)
{
    TPeer peerA(true), peerB(true);
    PZelRackListEntry rack = addRack();
    ASSERT_NE(rack, nullptr);
    PAytMsgListEntry msg = addAytMsg(QStringLiteral("k"), QStringLiteral("42"));
    // Both clients use the same entry, so B would also suffer if editing A stopped the thread or
    // held the entry.
    PRackClientListEntry a = addKeepAliveClient(rack, peerA.Port(), msg, 100);
    addKeepAliveClient(rack, peerB.Port(), msg, 100);
    ASSERT_FALSE(peerB.Recv(1).isEmpty());
    qsizetype duringDialog = 0;
    answerDialog<TZelRackClientSettings_Form>([&](TZelRackClientSettings_Form *d) {
        // Read while the dialog for A is open: three arrivals, 100 ms apart, show that B is served
        // during the edit, not just after it.
        duringDialog = peerB.Recv(3, 5000).size();
        d->Ok_BitBtn->click();
    });
    TZelRackClientSettings_Form *dlg = m_form->ClientSettingsForm();
    // Slot and Rack tell the form's settings dialog what to edit and are set before Execute; Slot
    // is cleared afterwards, so that the dialog does not keep a pointer to the slot.
    dlg->Slot = a;
    dlg->Rack = rack;
    dlg->Execute();
    dlg->Slot = nullptr;
    EXPECT_GE(duringDialog, 3);
    // Both go on after the dialog.
    peerA.Recv(1000, 200);
    // The read above emptied what had come in earlier, so this byte for A was sent after the
    // dialog closed.
    EXPECT_FALSE(peerA.Recv(1).isEmpty());
    EXPECT_FALSE(peerB.Recv(1).isEmpty());
    EXPECT_NE(m_form->AytThread(), nullptr);
}

TEST_F(RackSettingsWindow, AutoResponseRowsAndEveryChangeRewritesTheListFile)
{
    const QString f = file("resp_msg_0.xml");
    // Used on its own, the frame gets from the test what it needs around it: the file to write and
    // the two calls that stop and restart the response thread.
    TSetResp_Frame frame;
    frame.ListFile = f;
    int paused = 0, resumed = 0;
    frame.Pause = [&] { ++paused; };
    frame.Resume = [&] { ++resumed; };
    frame.InitFrame();
    // Rows: an active entry without rules in maroon with 0 rules; an acknowledge-only one "X".
    for (bool ackn : {false, true}) {
        // AutoRespList holds plain pointers. Appending here bypasses the frame, so no file is
        // written yet, which the Cancel case below relies on.
        auto *e = new TAutoListEntry;
        InitAutoListEntry(e, 0);
        e->sName = ackn ? QStringLiteral("ackn") : QStringLiteral("norules");
        e->bAckn = ackn;
        AutoRespList.append(e);
    }
    frame.ShowFrame();
    auto *m = frame.Model();
    // Column 0 has the check box, 1 the colour looked at here, 2 the acknowledge mark, 3 the
    // number of rules. An entry without rules shows 0 there, an acknowledge-only one nothing.
    EXPECT_EQ(m->data(m->index(0, 3), Qt::DisplayRole).toString(), "0");
    EXPECT_EQ(m->data(m->index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0, 0));
    EXPECT_EQ(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(m->data(m->index(1, 2), Qt::DisplayRole).toString(), "X");
    EXPECT_EQ(m->data(m->index(1, 3), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(m->data(m->index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0x80));
    // Add with Cancel: nothing written.
    answerDialog<TAutoResp_Form>([](TAutoResp_Form *d) { d->Cancel_BitBtn->click(); });
    frame.RespAdd_TB->click();
    EXPECT_FALSE(QFile::exists(f));
    EXPECT_EQ(AutoRespList.size(), 2);
    // Add with a rule and OK: written.
    answerDialog<TAutoResp_Form>([](TAutoResp_Form *d) {
        // The rule dialog opens from within the response dialog, so its answer is armed here,
        // before Add_TB is clicked.
        answerDialog<TRule_Form>([](TRule_Form *r) {
            r->Name_Edit->setText(QStringLiteral("r1"));
            r->Ok_BitBtn->click();
            // A refused OK leaves the dialog open, and the click that opened it would then not
            // return; reject ends it, and the checks afterwards fail instead.
            if (r->isVisible())
                r->reject();
        });
        d->Add_TB->click();
        d->Name_Edit->setText(QStringLiteral("added"));
        d->Ok_BitBtn->click();
        if (d->isVisible())
            d->reject();
    });
    frame.RespAdd_TB->click();
    ASSERT_EQ(AutoRespList.size(), 3);
    EXPECT_TRUE(zeltest::readFile(f).contains("added"));
    // Edit with OK rewrites.
    frame.FocusEntry(AutoRespList[2]);
    answerDialog<TAutoResp_Form>([](TAutoResp_Form *d) {
        d->Name_Edit->setText(QStringLiteral("renamed"));
        d->Ok_BitBtn->click();
        if (d->isVisible())
            d->reject();
    });
    frame.RespEdit_TB->click();
    EXPECT_TRUE(zeltest::readFile(f).contains("renamed"));
    // Delete: "No" changes nothing, "Yes" rewrites without the entry.
    const QByteArray before = zeltest::readFile(f);
    // 2 is "No" and 1 "Yes"; the file is compared byte for byte with its state before the refusal.
    m_answer = 2;
    frame.RespDel_TB->click();
    EXPECT_EQ(zeltest::readFile(f), before);
    EXPECT_EQ(AutoRespList.size(), 3);
    m_answer = 1;
    frame.RespDel_TB->click();
    EXPECT_EQ(AutoRespList.size(), 2);
    EXPECT_FALSE(zeltest::readFile(f).contains("renamed"));
    EXPECT_TRUE(zeltest::readFile(f).contains("norules"));
    EXPECT_EQ(m_asked.last(), "The selected Message will be deleted! Are you sure?");
    // The automatic-response thread was paused and resumed around every use.
    EXPECT_EQ(paused, resumed);
    // Five uses at least: two adds (one cancelled), one edit and two deletes (one refused).
    EXPECT_GE(paused, 5);
}

TEST_F(RackSettingsWindow, DeletingAProcessorWritesNoAssignmentFileAndUnlinksKeepAliveUses)
{
    const QString lib = RackConfigDir() + QStringLiteral("PreProc/libzelproc_echo.so");
    // A copy, because deleting the processor also deletes its library from the PreProc directory;
    // the fixture itself has to stay.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEL_FIXTURE_DIR "/plugins/libzelproc_echo.so"), lib));
    auto *p = new TPreProcessor;
    p->idx = 77;
    p->sName = QStringLiteral("echo");
    p->sDllFn = lib;
    PreProcList.append(p);
    PAytMsgListEntry msg = addAytMsg(QStringLiteral("m"), QStringLiteral("41"));
    // The entry holds both the number and the pointer; deletion has to reset both, or the pointer
    // would lead to a processor that is gone.
    msg->PreProc->idx = 77;
    msg->PreProc->Proc = p;
    answerDialog<zelrack::TSettings_Form>([&](zelrack::TSettings_Form *d) {
        d->FocusPage(zelrack::TSettings_Form::pgPreProc);
        d->PreProcSet_Frame1->SelectEntry(p);
        d->PreProcSet_Frame1->Del_TB->click();
        // Cancel does not bring the processor back: the deletion has been carried out by the time
        // the window closes.
        d->Cancel_BitBtn->click();
    });
    m_form->OpenSettings();
    EXPECT_TRUE(m_asked.contains("Delete selected Data-Processor - Are you sure?"));
    EXPECT_TRUE(PreProcList.isEmpty());
    EXPECT_FALSE(QFile::exists(lib)); // the program's own copy, used by nobody else
    EXPECT_EQ(msg->PreProc->idx, -1);
    EXPECT_EQ(msg->PreProc->Proc, nullptr);
    EXPECT_TRUE(QDir(RackConfigDir()).entryList({QStringLiteral("ClSvrProcs_*.xml")}).isEmpty());
}

TEST_F(RackSettingsWindow, ProcessorDialogsWorkOnTheRacksOwnValue)
{
    const TClSvrSettings before = ClSvrSettings;
    // A reference, so what is set below is what the form itself works with; before is a copy, kept
    // to show that the global value did not change.
    TClSvrSettings &own = m_form->ProcSettings();
    EXPECT_EQ(own.ProcessorDir, RackConfigDir() + QStringLiteral("PreProc/"));
    // The chooser every processor bar of the rack opens was made on the same value.
    ASSERT_NE(PreProcSet_Form, nullptr);
    // Addresses are compared: equal contents would not prove that changes made there reach the
    // rack's value.
    EXPECT_EQ(&PreProcSet_Form->ListFrame->Settings, &own);
    own.ProcTestMsgTxt = QStringLiteral("from the rack");
    auto *p = new TPreProcessor;
    InitPreProcessor(p);
    p->idx = 5;
    p->sName = QStringLiteral("echo");
    p->sDllFn = QStringLiteral(ZEL_FIXTURE_DIR "/plugins/libzelproc_echo.so");
    PreProcList.append(p);
    QString shown;
    answerDialog<zelrack::TSettings_Form>([&](zelrack::TSettings_Form *d) {
        d->FocusPage(zelrack::TSettings_Form::pgPreProc);
        // Test_TB opens a dialog on top of this one, so its answer is armed first. Closing it with
        // reject still stores the changed text.
        answerDialog<TProcTest_Form>([&](TProcTest_Form *t) {
            shown = t->Msg_Memo->toPlainText();
            t->Msg_Memo->setPlainText(QStringLiteral("changed"));
            t->reject();
        });
        d->PreProcSet_Frame1->SelectEntry(p);
        d->PreProcSet_Frame1->Test_TB->click();
        d->Cancel_BitBtn->click();
    });
    m_form->OpenSettings();
    EXPECT_EQ(shown, QStringLiteral("from the rack"));
    EXPECT_EQ(own.ProcTestMsgTxt, QStringLiteral("changed"));
    // The program-wide value is nobody's here.
    EXPECT_EQ(ClSvrSettings.ProcTestMsgTxt, before.ProcTestMsgTxt);
    EXPECT_EQ(ClSvrSettings.ProcessorDir, before.ProcessorDir);
    // Saving puts the text in the rack's own ini file, read back here through a new TIniFile and
    // not from memory.
    m_form->SaveSettings();
    EXPECT_EQ(TIniFile(file("ZelRack_0.ini")).ReadString("ProcTest", "MsgTxt", QString()), QStringLiteral("changed"));
}

TEST_F(RackSettingsWindow, ClientDialogChoosersTakeTheEntryChosenInTheSettingsWindow)
{
    PZelRackListEntry rack = addRack();
    ASSERT_NE(rack, nullptr);
    // Comes first in the list, so that "b" cannot be the result just because it is the first row.
    addAytMsg(QStringLiteral("a"), QStringLiteral("41"));
    PAytMsgListEntry wanted = addAytMsg(QStringLiteral("b"), QStringLiteral("42"));
    auto *resp = new TAutoListEntry;
    InitAutoListEntry(resp, 0);
    resp->sName = QStringLiteral("answer");
    AutoRespList.append(resp);
    m_form->TreeFrame(rack->Number)->AddClients(1, 0, protUdp);
    PRackClientListEntry slot = rack->Rack->Clients.back().get();
    TSettingsMode seenAyt = smNone, seenResp = smNone;
    // Both settings windows are opened from inside the client dialog. The second answer is armed
    // after the first click has returned, as both wait for the same window type and would
    // otherwise compete for the first window.
    answerDialog<TZelRackClientSettings_Form>([&](TZelRackClientSettings_Form *d) {
        answerDialog<zelrack::TSettings_Form>([&](zelrack::TSettings_Form *s) {
            seenAyt = SettingsMode();
            s->SetAyt_Frame->FocusEntry(wanted);
            s->Ok_BitBtn->click();
        });
        d->AytMsg_TB->click();
        answerDialog<zelrack::TSettings_Form>([&](zelrack::TSettings_Form *s) {
            seenResp = SettingsMode();
            s->SetResp_Frame->FocusEntry(resp);
            s->Ok_BitBtn->click();
        });
        d->AddRespMsg_TB->click();
        // The chosen entries are already in the slot at this point, so Cancel does not take them
        // back.
        d->Cancel_BitBtn->click();
    });
    TZelRackClientSettings_Form *dlg = m_form->ClientSettingsForm();
    dlg->Slot = slot;
    dlg->Rack = rack;
    dlg->Execute();
    dlg->Slot = nullptr;
    EXPECT_EQ(seenAyt, smAyt);
    EXPECT_EQ(seenResp, smResp);
    EXPECT_EQ(SettingsMode(), smNone);
    EXPECT_EQ(slot->AytMsgIdx, qint32(wanted->idx));
    EXPECT_TRUE(slot->Client->HasRespIdx(resp->idx));
}

// Renders the settings window's pages and the keep-alive dialog at their default sizes
// (RACK_GRAB_DIR set) for a look by eye.
TEST_F(RackSettingsWindow, GrabWindows)
{
    const QString dir = qEnvironmentVariable("RACK_GRAB_DIR");
    // A test without checks: it writes pictures, and only when the variable is set. The directory
    // has to exist, as save does not create it.
    if (dir.isEmpty())
        GTEST_SKIP() << "RACK_GRAB_DIR not set";
    addAytMsg(QStringLiteral("hello"), QStringLiteral("68656C6C6F"));
    answerDialog<zelrack::TSettings_Form>([&](zelrack::TSettings_Form *d) {
        for (int p = 0; p < zelrack::TSettings_Form::pgCount; ++p) {
            d->FocusPage(zelrack::TSettings_Form::TPage(p));
            // Lets the page lay itself out and paint before the picture is taken.
            QApplication::processEvents();
            d->grab().save(dir + QStringLiteral("/settings_%1.png").arg(p));
        }
        d->Cancel_BitBtn->click();
    });
    m_form->OpenSettings();
    TSetupAyt_Form a;
    a.Name_Edit->setText(QStringLiteral("hello"));
    a.Msg_Memo->setPlainText(QStringLiteral("68656C6C6F"));
    a.show();
    a.Bin_TB->setChecked(true);
    QApplication::processEvents();
    a.grab().save(dir + QStringLiteral("/setupayt.png"));
}
