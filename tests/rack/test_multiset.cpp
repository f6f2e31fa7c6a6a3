// The rack's multi-set form: the parameter tree with its ids, defaults and limits, one editor at
// a time with the form's buttons locked, Cancel unticking its row, a close cancelling an open
// editor, each show starting fresh, and the tree frame's edit of several rows: the parameters
// applied in their order through the clients, the port increment capped at 65535, a keep-alive
// value without a message giving none, and the list file written with the result.
#include "controls/OwnMsgDlg.h"
#include "core/datadefs_log.h"
#include "core/nxNetwork.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "engine/ui/fr_valBool.h"
#include "engine/ui/fr_valprotocol.h"
#include "engine/ui/fr_valspin.h"
#include "engine/ui/fr_valstr.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/fr_treerack.h"
#include "rack/frm_ipsetmulti.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/common/testutil.h"
#include "tests/rack/racktest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace zelrack;

using racktest::answerDialog;

namespace {

// Form tests drive a TIpSetMulti_Form by parameter id: they tick a row, work the editor that opens
// and read the value back. Tree tests go through the main window instead, and compare the clients
// and the rack list file once the form has closed. What an editor stores stays inside the form
// until the form's own Ok passes it to the selected clients. A dialog opened by a click is
// answered by a callback that has to be registered before that click.
class MultiSet : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no test shares this home with another.
    zeltest::TempHome m_home;
};

} // namespace

TEST_F(MultiSet, ParameterTreeHoldsTheGroupsIdsTypesAndDefaults)
{
    TIpSetMulti_Form f;
    f.show();
    EXPECT_EQ(f.windowTitle(), "Setup Parametres");
    struct Row {
        qint32 id;
        const char *type, *value;
    };
    // Ids run by group: 1 to 3, 101 to 106, 201 to 202, then 301. Integer rows show the decimal
    // value and four hex digits, so 500 reads 0x01F4 and 1000 reads 0x03E8.
    const Row rows[] = {{1, "bool", "True"},
                        {2, "integer", "UDP"},
                        {3, "string", ""},
                        {101, "", "0.0.0.0:0"},
                        {102, "", "False : 0.0.0.0:0"},
                        {103, "bool", "True"},
                        {104, "bool", "True"},
                        {105, "integer", "500 (0x01F4)"},
                        {106, "bool", "False"},
                        {201, "", "inactive : none"},
                        {202, "integer", "1000 (0x03E8)"},
                        {301, "", "inactive : "}};
    QAbstractItemModel *m = f.Param_VST->model();
    // The loop below indexes four groups, so a wrong count has to end the test here.
    ASSERT_EQ(m->rowCount(), 4);
    QStringList groups;
    int params = 0;
    for (int g = 0; g < 4; ++g) {
        const QModelIndex gi = m->index(g, 0);
        groups << gi.data().toString();
        EXPECT_FALSE(m->flags(gi) & Qt::ItemIsUserCheckable) << "a group row has no box";
        params += m->rowCount(gi);
    }
    EXPECT_EQ(groups, (QStringList{"Application", "IP Connection", "Keep-Alive", "Auto-Response"}));
    // The rows are looked up by id, which would not notice an extra one in the tree; comparing the
    // totals does.
    EXPECT_EQ(params, int(std::size(rows)));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_FALSE(f.IsParamChecked(r.id));
        EXPECT_EQ(f.ValueTextOf(r.id), QString::fromLatin1(r.value));
        QVariant v;
        EXPECT_FALSE(f.GetParamValue(r.id, v)) << "an unticked row is not asked for";
    }
    QVariant v;
    EXPECT_FALSE(f.GetParamValue(-1, v));
    EXPECT_FALSE(f.SetParamChecked(-1, true)) << "a group row cannot be ticked";
}

TEST_F(MultiSet, OneEditorAtATimeLocksTheFormAndItsOkStoresTheValue)
{
    TIpSetMulti_Form f;
    f.show();
    // Ticking opens the editor inside the form and returns at once, so the locked state can be
    // examined while the editor is still open.
    ASSERT_TRUE(f.SetParamChecked(105, true));
    EXPECT_EQ(f.ShownFrame(), f.ValSpin_Frame);
    EXPECT_EQ(f.ValSpin_Frame->Value_SpinEdit->minimum(), 0);
    EXPECT_EQ(f.ValSpin_Frame->Value_SpinEdit->maximum(), 1000000);
    EXPECT_EQ(f.ValSpin_Frame->Value_SpinEdit->singleStep(), 100);
    // The editor starts from the row's current value, here the default of 500.
    EXPECT_EQ(f.ValSpin_Frame->Value_SpinEdit->value(), 500);
    EXPECT_EQ(f.ValSpin_Frame->Name_Label->text(), "Re-Connect Time");
    EXPECT_TRUE(f.EditorOpen());
    EXPECT_FALSE(f.Param_VST->isEnabled());
    EXPECT_FALSE(f.Ok_BitBtn->isEnabled());
    EXPECT_FALSE(f.Cancel_BitBtn->isEnabled());
    // The box grows to fit the editor: 110 for the spin editor, 100 for the Boolean one, and back
    // to 20 when none is open.
    EXPECT_EQ(f.ParamSet_GB->height(), 110);
    f.ValSpin_Frame->OK_BitBtn->click();
    EXPECT_FALSE(f.EditorOpen());
    EXPECT_TRUE(f.Ok_BitBtn->isEnabled());
    EXPECT_EQ(f.ParamSet_GB->height(), 20);
    EXPECT_EQ(f.ValueTextOf(105), "500 (0x01F4)");
    QVariant v;
    // The default was accepted unchanged, yet the value is now handed out: the tick decides that,
    // not a difference from the default.
    ASSERT_TRUE(f.GetParamValue(105, v));
    EXPECT_EQ(v.toInt(), 500);

    // Protocol: the rack's items; IPC gives its code and its name.
    ASSERT_TRUE(f.SetParamChecked(2, true));
    EXPECT_EQ(f.ShownFrame(), f.ValProtocol_Frame);
    EXPECT_EQ(f.ValProtocol_Frame->Value_ComboBox->count(), 3);
    // The position in the list is not the protocol code. Index 2 gives protIpc here, while the log
    // text in the last test names protHttp as protocol 2.
    f.ValProtocol_Frame->Value_ComboBox->setCurrentIndex(2);
    f.ValProtocol_Frame->OK_BitBtn->click();
    EXPECT_EQ(f.ValueTextOf(2), "IPC");
    ASSERT_TRUE(f.GetParamValue(2, v));
    EXPECT_EQ(v.toInt(), int(protIpc));

    // A Boolean editor carries the row's caption.
    ASSERT_TRUE(f.SetParamChecked(106, true));
    EXPECT_EQ(f.ValBool_Frame->Value_CB->text(), "UDP DiscOnErr");
    EXPECT_EQ(f.ParamSet_GB->height(), 100);
    // The row's default is False, so a true result below can only have come from the editor.
    f.ValBool_Frame->Value_CB->setChecked(true);
    f.ValBool_Frame->OK_BitBtn->click();
    ASSERT_TRUE(f.GetParamValue(106, v));
    EXPECT_TRUE(v.toBool());
}

TEST_F(MultiSet, CancelUnticksAndACloseCancelsAnOpenEditorAndEachShowStartsFresh)
{
    TIpSetMulti_Form f;
    f.show();
    ASSERT_TRUE(f.SetParamChecked(3, true));
    f.ValStr_Frame->Value_Edit->setText(QStringLiteral("never"));
    f.ValStr_Frame->Cancel_BitBtn->click();
    EXPECT_FALSE(f.IsParamChecked(3));
    EXPECT_FALSE(f.EditorOpen());
    QVariant v;
    EXPECT_FALSE(f.GetParamValue(3, v));

    // Row 1 is completed with a changed value before row 3 is opened, so the close can be shown to
    // undo the open row alone.
    ASSERT_TRUE(f.SetParamChecked(1, true));
    f.ValBool_Frame->Value_CB->setChecked(false);
    f.ValBool_Frame->OK_BitBtn->click();
    ASSERT_TRUE(f.SetParamChecked(3, true));
    EXPECT_TRUE(f.EditorOpen());
    f.reject(); // the window's close with the editor open
    EXPECT_FALSE(f.EditorOpen());
    EXPECT_FALSE(f.IsParamChecked(3));
    EXPECT_TRUE(f.IsParamChecked(1));

    f.show(); // a fresh list: nothing ticked, the defaults
    EXPECT_FALSE(f.IsParamChecked(1));
    // The value stored before was False, so reading True proves that the new show resets values as
    // well as ticks.
    EXPECT_EQ(f.ValueTextOf(1), "True");
    EXPECT_TRUE(f.Ok_BitBtn->isEnabled());
    EXPECT_EQ(f.ShownFrame(), nullptr);

    // The spin editor keeps to the row's limits.
    ASSERT_TRUE(f.SetParamChecked(202, true));
    // A spin box clamps what it is given: 20 lies below this row's minimum of 50, so 50 is what OK
    // stores.
    f.ValSpin_Frame->Value_SpinEdit->setValue(20);
    f.ValSpin_Frame->OK_BitBtn->click();
    ASSERT_TRUE(f.GetParamValue(202, v));
    EXPECT_EQ(v.toInt(), 50) << "the spin editor keeps to the limits";
}

// Builds a main window holding one rack with three UDP clients, all selected, which is the state
// in which the edit button opens the multi-set form.
class MultiSetTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the main window exists, so that whatever it takes from this directory lies in
        // the temporary home.
        RackConfigDir() = m_home.path() + QStringLiteral("/");
        m_form = std::make_unique<TZelRack_MainForm>();
        m_form->show();
        // Registered ahead of the click, because the rack is looked up right after the click
        // returns and the dialog must have been accepted by then.
        answerDialog<TNewRackInstance_Form>([](TNewRackInstance_Form *d) { d->accept(); });
        m_form->AddRack_TB->click();
        m_rack = m_form->FindRackByTab(0);
        ASSERT_NE(m_rack, nullptr);
        m_tree = m_form->TreeFrame(m_rack->Number);
        m_tree->AddClients(3, 0, protUdp);
        for (const auto &s : m_rack->Rack->Clients) {
            s->Client->SetActive(true);
            s->Client->SetDestIpAddr(0x7F000001);
            s->Client->SetDestIpPort(9);
            s->AytMsgIdx = 0; // a keep-alive entry 0 the edit must not bind to
        }
        // These are borrowed pointers; the rack's client list keeps ownership.
        QList<PRackClientListEntry> all;
        for (const auto &s : m_rack->Rack->Clients)
            all << s.get();
        // A multi-selection keeps the kind of the last single one.
        m_tree->SelectSlots({all.first()});
        m_tree->SelectSlots(all);
    }
    // The window is closed and destroyed before the directory setting is cleared, so a write
    // during closing still has its path.
    void TearDown() override
    {
        m_form->close();
        m_form.reset();
        RackConfigDir().clear();
    }
    // The values of one element of every client in the rack list file.
    QStringList fileValues(const QString &element)
    {
        // The file is parsed anew on each call, giving one value per client in document order. A
        // missing element yields an empty string, so the list keeps its length and the comparison
        // shows which client lacks it.
        QDomDocument doc;
        EXPECT_TRUE(doc.setContent(zeltest::readFile(m_form->RackListFile)));
        QStringList out;
        const QDomNodeList l = doc.elementsByTagName(QStringLiteral("ZelRackClient_Entry"));
        for (int i = 0; i < l.size(); ++i)
            out << l.at(i).firstChildElement(element).text();
        return out;
    }

    zeltest::TempHome m_home;
    std::unique_ptr<TZelRack_MainForm> m_form;
    // Both this and m_tree point into what m_form owns, so neither may be used after TearDown
    // resets the form.
    PZelRackListEntry m_rack = nullptr;
    TTreeRack_Frame *m_tree = nullptr;
};

TEST_F(MultiSetTree, EditOfSeveralRowsAppliesTheTickedParametersInOrderAndWritesTheList)
{
    ASSERT_EQ(m_tree->SelectedSlots().size(), 3);
    // Puts the first client's row in the running state, to see whether it is running again after
    // the edit.
    m_tree->SetTicked(m_rack->Rack->Clients[0].get(), true);
    // The callback runs while the click on EditClient_TB further down is still in progress, and it
    // plays the user's whole session in the form.
    answerDialog<TIpSetMulti_Form>([](TIpSetMulti_Form *f) {
        // Protocol TCP first, then the address with the port increment from 65534.
        f->SetParamChecked(2, true);
        f->ValProtocol_Frame->Value_ComboBox->setCurrentIndex(1);
        f->ValProtocol_Frame->OK_BitBtn->click();
        f->SetParamChecked(101, true);
        f->ValIpPort_Frame->IpAddr_Frame->SetIpAddr(QStringLiteral("127.0.0.2"));
        // The first client gets the base port and each following one adds 1: 65534, 65535, then
        // 65536, which is capped to 65535.
        f->ValIpPort_Frame->IpAddr_Frame->SetPort(65534);
        f->ValIpPort_Frame->Inc_CB->setChecked(true);
        f->ValIpPort_Frame->IncPort_RB->setChecked(true);
        f->ValIpPort_Frame->OK_BitBtn->click();
        f->SetParamChecked(3, true);
        f->ValStr_Frame->Value_Edit->setText(QStringLiteral("multi"));
        f->ValStr_Frame->OK_BitBtn->click();
        // Keep-alive on, but no message chosen.
        f->SetParamChecked(201, true);
        // The box asks for an active keep-alive, but with no message chosen the result is index -1
        // and inactive.
        f->ValKA_Frame->Act_CB->setChecked(true);
        f->ValKA_Frame->OK_BitBtn->click();
        f->SetParamChecked(202, true);
        // The interval is a parameter of its own, so 2500 is applied even though no keep-alive
        // message was chosen.
        f->ValSpin_Frame->Value_SpinEdit->setValue(2500);
        f->ValSpin_Frame->OK_BitBtn->click();
        // Re-Connect Time ticked and cancelled: not applied.
        f->SetParamChecked(105, true);
        f->ValSpin_Frame->Value_SpinEdit->setValue(900);
        f->ValSpin_Frame->Cancel_BitBtn->click();
        // This must come last: the form's Ok is disabled while an editor is open, so each editor
        // has to be finished first.
        f->Ok_BitBtn->click();
    });
    m_tree->EditClient_TB->click();
    // The row that ran runs again (with its new values) once the form is closed.
    EXPECT_TRUE(m_tree->IsTicked(m_rack->Rack->Clients[0].get()));
    QList<qint32> ports;
    for (const auto &s : m_rack->Rack->Clients) {
        TZelRackClient *c = s->Client.get();
        ports << c->DestIpPort();
        EXPECT_EQ(c->Protocol(), protTcp);
        EXPECT_EQ(c->DestIpAddr(), IpToLongInt(QStringLiteral("127.0.0.2")));
        EXPECT_EQ(c->AddInfo(), "multi");
        // Still the default 500, since the 900 typed into the cancelled editor was thrown away.
        EXPECT_EQ(c->ReconnectTime(), 500);
        EXPECT_EQ(s->AytMsgIdx, -1) << "no chosen message means no message";
        EXPECT_FALSE(s->AytAct);
        EXPECT_EQ(s->AytTime, 2500);
    }
    EXPECT_EQ(ports, (QList<qint32>{65534, 65535, 65535}));
    // The clients and the file are compared separately, because a change could reach the clients
    // without being written.
    EXPECT_EQ(fileValues(QStringLiteral("conn_destPort")), (QStringList{"65534", "65535", "65535"}));
    EXPECT_EQ(fileValues(QStringLiteral("conn_ipProt")), (QStringList{"1", "1", "1"}));
    EXPECT_EQ(fileValues(QStringLiteral("ayt_idx")), (QStringList{"-1", "-1", "-1"}));
    EXPECT_EQ(fileValues(QStringLiteral("sAddInfo")), (QStringList{"multi", "multi", "multi"}));
}

TEST_F(MultiSetTree, ChosenKeepAliveAndAutoResponseReachEveryClientAndCancelChangesNothing)
{
    // Cancel of the form: nothing applied, nothing written.
    answerDialog<TIpSetMulti_Form>([](TIpSetMulti_Form *f) {
        f->SetParamChecked(3, true);
        f->ValStr_Frame->Value_Edit->setText(QStringLiteral("no"));
        // The editor's OK stores the text in the form only; the form's Cancel on the next line
        // then discards it before any client is touched.
        f->ValStr_Frame->OK_BitBtn->click();
        f->Cancel_BitBtn->click();
    });
    m_tree->EditClient_TB->click();
    for (const auto &s : m_rack->Rack->Clients)
        EXPECT_TRUE(s->Client->AddInfo().isEmpty());

    // Replaces the message selection with a fixed choice of index 4, returning true for "chosen".
    // It has to be in place before AytMsg_TB is clicked.
    AytMsgChooser() = [](QWidget *, std::optional<TAytMsgChoice> &c) {
        c = TAytMsgChoice{4, QStringLiteral("ayt4")};
        return true;
    };
    answerDialog<TIpSetMulti_Form>([](TIpSetMulti_Form *f) {
        f->SetParamChecked(201, true);
        f->ValKA_Frame->AytMsg_TB->click();
        f->ValKA_Frame->Act_CB->setChecked(true);
        f->ValKA_Frame->OK_BitBtn->click();
        EXPECT_EQ(f->ValueTextOf(201), "active : #4");
        f->SetParamChecked(301, true);
        // Entries are added as 8, then 2, so the later check for {8, 2} shows that the order of
        // entry is kept and not sorted.
        f->ValAR_Frame->AddEntry({8, QStringLiteral("r8")});
        f->ValAR_Frame->AddEntry({2, QStringLiteral("r2")});
        f->ValAR_Frame->RespAct_CB->setChecked(true);
        f->ValAR_Frame->OK_BitBtn->click();
        f->Ok_BitBtn->click();
    });
    m_tree->EditClient_TB->click();
    // The chooser is global, so it is reset here to keep the stub out of later tests.
    AytMsgChooser() = nullptr;
    for (const auto &s : m_rack->Rack->Clients) {
        EXPECT_EQ(s->AytMsgIdx, 4);
        EXPECT_TRUE(s->AytAct);
        EXPECT_TRUE(s->Client->AutoRespAct());
        EXPECT_EQ(s->Client->RespIdxList(), (QList<quint32>{8, 2}));
        // The guard lasts for one pass of the loop. A count of exactly 1 rules out both a client
        // missing from the keep-alive list and one entered twice.
        TThreadList<qint32>::Guard g(m_form->AytClientList());
        EXPECT_EQ(g->count(s->Index), 1);
    }
    EXPECT_EQ(fileValues(QStringLiteral("ayt_idx")), (QStringList{"4", "4", "4"}));
}

TEST_F(MultiSet, GrabForm)
{
    const QString dir = qEnvironmentVariable("RACK_GRAB_DIR");
    // The pictures are made on request only; without the variable the test counts as skipped, not
    // failed.
    if (dir.isEmpty())
        GTEST_SKIP() << "RACK_GRAB_DIR not set";
    TIpSetMulti_Form f;
    f.show();
    f.grab().save(dir + "/multiset.png");
    const std::pair<qint32, const char *> editors[] = {{2, "protocol"}, {101, "ipport"}, {102, "bindip"},
                                                       {105, "spin"},   {201, "ka"},     {301, "ar"}};
    for (const auto &[id, name] : editors) {
        f.SetParamChecked(id, true);
        f.grab().save(dir + "/multiset_" + QLatin1String(name) + ".png");
        // Cancelling closes the editor before the next id is ticked, as the form takes one at a
        // time. The button is found by object name because the editor frames are of different
        // types.
        if (QWidget *fr = f.ShownFrame())
            if (auto *c = fr->findChild<QPushButton *>(QStringLiteral("Cancel_BitBtn")))
                c->click();
    }
}

TEST_F(MultiSetTree, AStoredProtocolARackClientCannotRunIsLoggedAsAFailureAtStart)
{
    // Drains the entries logged during set-up, so the search below sees only what this connect
    // adds.
    TakeLogEntries();
    TZelRackClient *c = m_rack->Rack->Clients[0]->Client.get();
    c->SetName(QStringLiteral("web"));
    // Set directly on the client, since the form's protocol list has just three items and a stored
    // value does not pass through it.
    c->SetProtocol(protHttp);
    c->Connect();
    // Checked without waiting: the refusal is already settled when Connect returns.
    EXPECT_FALSE(c->Connected());
    EXPECT_TRUE(c->ConnectErr());
    // Other entries may be logged too, so one matching entry anywhere in the batch is enough.
    bool logged = false;
    for (const TLogListEntry &e : TakeLogEntries())
        logged = logged || LogEntryText(e).contains("Rack-Client web: connect failed: protocol 2 not supported");
    EXPECT_TRUE(logged);
}
