// The value frames: the integer frame's reading, key filter and notation switch, the states
// Clear leaves, OK and Cancel only through OnOK and OnCancel (a frame never hides itself), the
// auto-response frame's own choice list, the keep-alive frame without a message and the
// protocol frame with the rack's and another owner's items.
#include "core/gen_datadefs.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "engine/ui/fr_valBool.h"
#include "engine/ui/fr_valbindip.h"
#include "engine/ui/fr_valclient.h"
#include "engine/ui/fr_valint.h"
#include "engine/ui/fr_valprotocol.h"
#include "engine/ui/fr_valsendmsg.h"
#include "engine/ui/fr_valspin.h"
#include "engine/ui/fr_valstr.h"
#include "rack/fr_valactproc.h"
#include "rack/fr_valautoresp.h"
#include "rack/fr_valipport.h"
#include "rack/fr_valkeepalive.h"
#include "rack/fr_valresproc.h"
#include "rack/frm_ipsetmulti.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace zelrack;

namespace {

// Counts a frame's OnOK and OnCancel calls.
struct TCalls {
    // Both handlers write into this object through a captured pointer, so it must stay in place
    // for as long as the hooked frame may still be clicked.
    int ok = 0, cancel = 0;
    // Fits each frame type that has OnOK and OnCancel taking a widget. The handlers also check
    // that the frame passes itself as the sender.
    template <typename F>
    void Hook(F *f)
    {
        f->OnOK = [this, f](QWidget *s) {
            EXPECT_EQ(s, f);
            ++ok;
        };
        f->OnCancel = [this, f](QWidget *s) {
            EXPECT_EQ(s, f);
            ++cancel;
        };
    }
};

} // namespace

// Reading is all or nothing: a text either yields a 32-bit value and one OnOK call, or OK leaves
// Value and the owner alone.
TEST(ValFrames, IntegerTextsReadInEveryNotationOrNotAtAll)
{
    struct Case {
        const char *text;
        std::optional<qint32> value;
    };
    // 0x, $ and x mark hexadecimal, % binary and & octal: %11111 is 16+8+4+2+1 = 31, &37 is 3*8+7
    // = 31. Hexadecimal may use all 32 bits, so 0xFFFFFFFB reads as -5, while decimal 2147483648
    // is one above the largest qint32 and is refused. A leading blank is accepted, a trailing one
    // is not; a digit outside its base or a prefix without digits does not read.
    const Case cases[] = {{"0x1F", 31},
                          {"$1F", 31},
                          {"x1F", 31},
                          {"31", 31},
                          {"%11111", 31},
                          {"&37", 31},
                          {" 31", 31},
                          {"-5", -5},
                          {"", std::nullopt},
                          {"0xZZ", std::nullopt},
                          {"0X1f", 31},
                          {"0xFFFFFFFB", -5},
                          {"2147483648", std::nullopt},
                          {"-2147483648", INT32_MIN},
                          {"31 ", std::nullopt},
                          {"&8", std::nullopt},
                          {"%2", std::nullopt},
                          {"-", std::nullopt},
                          {"0x", std::nullopt}};
    TValInt_Frame f;
    TCalls calls;
    calls.Hook(&f);
    f.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // No row of the table yields 7, so finding 7 afterwards proves that Value was not written.
        f.Value = 7;
        calls.ok = 0;
        f.Value_Edit->setText(QString::fromLatin1(c.text));
        f.OK_BitBtn->click();
        if (c.value) {
            EXPECT_EQ(calls.ok, 1);
            EXPECT_EQ(f.Value, *c.value);
        } else {
            EXPECT_EQ(calls.ok, 0) << "OK of a text that does not read does nothing";
            EXPECT_EQ(f.Value, 7);
        }
        EXPECT_TRUE(f.isVisible());
        // OK does not tidy the text: the notation the user typed stays as it is.
        EXPECT_EQ(f.Value_Edit->text(), QString::fromLatin1(c.text));
    }
}

TEST(ValFrames, IntegerDoubleClickSwitchesNotationAndTheKeyFilterDropsWhatCannotBelong)
{
    TValInt_Frame f;
    f.show();
    struct Case {
        const char *before, *after, *selected;
    };
    // Decimal turns into hexadecimal and 0x back into decimal, but $1F is first rewritten as 0x1F.
    // A negative number shows its 32-bit pattern, so -5 becomes 0xFFFFFFFB. Selected are the
    // digits without the prefix, ready to be typed over; a text that does not read stays unchanged
    // and unselected.
    const Case cases[] = {{"255", "0xFF", "FF"}, {"0xFF", "255", "255"},
                          {"0x1F", "31", "31"},  {"-5", "0xFFFFFFFB", "FFFFFFFB"},
                          {"$1F", "0x1F", "1F"}, {"abc", "abc", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        f.Value_Edit->setText(QString::fromLatin1(c.before));
        f.Value_Edit->deselect();
        QTest::mouseDClick(f.Value_Edit, Qt::LeftButton);
        EXPECT_EQ(f.Value_Edit->text(), QString::fromLatin1(c.after));
        EXPECT_EQ(f.Value_Edit->selectedText(), QString::fromLatin1(c.selected));
    }
    struct Typed {
        const char *keys, *result;
    };
    // Letters depend on what stands before them: f passes after 0x, while a and b are dropped
    // after 12. An x passes at the front or after a leading 0, the minus is dropped, and the signs
    // $ . % # ' pass even where they form no number.
    const Typed typed[] = {{"0x1fG-z", "0x1f"}, {"12ab-x", "12"}, {"x7E", "x7E"}, {"3$.%#'", "3$.%#'"}, {"0X", "0X"}};
    for (const Typed &t : typed) {
        SCOPED_TRACE(t.keys);
        f.Value_Edit->clear();
        f.Value_Edit->setFocus();
        // Real key events are needed, since the filter works on keys; setText goes past it, which
        // is how the cases above could load "-5" and "abc".
        QTest::keyClicks(f.Value_Edit, QString::fromLatin1(t.keys));
        EXPECT_EQ(f.Value_Edit->text(), QString::fromLatin1(t.result));
    }
    f.Value_Edit->setText(QStringLiteral("123"));
    // Editing keys have to get through the filter too, or a typed digit could not be removed.
    QTest::keyClick(f.Value_Edit, Qt::Key_Backspace);
    EXPECT_EQ(f.Value_Edit->text(), QStringLiteral("12"));
}

// Each block sets a frame to something other than its defaults, clears it and presses OK. Clear
// works on the controls, and OK then builds Value anew from them.
TEST(ValFrames, ClearStatesAndOkBuildValuesFromTheControls)
{
    TValIpPort_Frame ip;
    ip.Inc_CB->setChecked(true);
    ip.IncIp_RB->setChecked(true);
    ip.IpAddr_Frame->SetIpAddr(QStringLiteral("10.0.0.1"));
    ip.IpAddr_Frame->SetPort(80);
    ip.Clear();
    ip.Value.bIncIp = true; // assigned by an owner: not shown, rebuilt by OK
    ip.OK_BitBtn->click();
    // The cleared state has increment off with the port as the chosen kind, so bIncPort is true
    // although bInc is false: a reader of the value has to look at bInc first.
    EXPECT_FALSE(ip.Value.bInc);
    EXPECT_TRUE(ip.Value.bIncPort);
    EXPECT_FALSE(ip.Value.bIncIp);
    EXPECT_EQ(ip.Value.IpAddr, 2130706433);
    EXPECT_EQ(ip.Value.Port, 0);
    // Both buttons stay usable while the increment box is off.
    EXPECT_TRUE(ip.IncIp_RB->isEnabled());
    EXPECT_TRUE(ip.IncPort_RB->isEnabled());

    TValBindIp_Frame bind;
    bind.Act_CB->setChecked(true);
    bind.BindIpAddr_Frame->SetIpAddr(QStringLiteral("192.168.1.1"));
    bind.BindIpAddr_Frame->SetPort(4000);
    bind.OK_BitBtn->click();
    EXPECT_TRUE(bind.Value.bBind);
    EXPECT_EQ(bind.Value.IpAddr, -1062731519);
    EXPECT_EQ(bind.Value.Port, 4000);
    bind.Clear();
    bind.OK_BitBtn->click();
    EXPECT_FALSE(bind.Value.bBind);
    EXPECT_EQ(bind.Value.IpAddr, 2130706433);
    EXPECT_EQ(bind.Value.Port, 0);

    TValSendMsg_Frame msg;
    msg.SendAyt_CB->setChecked(true);
    msg.AsciiAyt_RB->setChecked(true);
    msg.SendAyt_Edit->setText(QStringLiteral("ping"));
    msg.OK_BitBtn->click();
    EXPECT_TRUE(msg.Value.bSend);
    EXPECT_FALSE(msg.Value.bBin);
    EXPECT_EQ(msg.Value.sMsg, "ping");
    msg.Clear();
    msg.OK_BitBtn->click();
    EXPECT_FALSE(msg.Value.bSend);
    // Binary is the cleared kind of message, not the ASCII chosen above.
    EXPECT_TRUE(msg.Value.bBin);
    EXPECT_TRUE(msg.Value.sMsg.isEmpty());

    TValResProc_Frame res;
    res.Active_CB->setChecked(true);
    // The name goes to the edit field for display, the path into Value on OK. The two are kept
    // apart, so the field's text must not be taken for a file name.
    res.ChooseProcessor(QStringLiteral("Proc A"), QStringLiteral("/lib/a.so"));
    res.ResPreProcParam_Edit->setText(QStringLiteral("p=1"));
    res.OK_BitBtn->click();
    EXPECT_TRUE(res.Value.bActive);
    EXPECT_EQ(res.Value.sDllFn, "/lib/a.so");
    EXPECT_EQ(res.Value.sParams, "p=1");
    EXPECT_EQ(res.ResPreProc_Edit->text(), "Proc A");
    // Delete sets the display back to "none"; Value loses its path with the OK that follows.
    res.DelPreProc_SB->click();
    res.OK_BitBtn->click();
    EXPECT_TRUE(res.Value.sDllFn.isEmpty());
    EXPECT_EQ(res.ResPreProc_Edit->text(), "none");

    TTValActProc_Frame act;
    act.ChooseProcessor(QStringLiteral("Proc B"), QStringLiteral("/lib/b.so"));
    act.Seq_SpinEdit->setValue(4);
    act.Clear();
    act.OK_BitBtn->click();
    EXPECT_FALSE(act.Value.bActive);
    EXPECT_TRUE(act.Value.sDllFn.isEmpty());
    EXPECT_EQ(act.ActPreProc_Edit->text(), "none");
    EXPECT_EQ(act.Value.iSeq, 0);
    // The cleared time is 10, not 0 like the sequence number beside it.
    EXPECT_EQ(act.Value.iSeqTime, 10);
    EXPECT_EQ(act.SeqTime_SpinEdit->maximum(), 60);
}

// A frame reports to its owner and leaves it to the owner to hide it. All four are shown at the
// start so that the visibility check at the end means something.
TEST(ValFrames, OkAndCancelReachOnlyTheOwnerAndNoFrameHidesItself)
{
    TValBool_Frame b;
    TValStr_Frame s;
    TValSpin_Frame sp;
    TValClient_Frame cl;
    TCalls cb, cs, csp, ccl;
    cb.Hook(&b);
    cs.Hook(&s);
    csp.Hook(&sp);
    ccl.Hook(&cl);
    for (QWidget *w : std::initializer_list<QWidget *>{&b, &s, &sp, &cl})
        w->show();
    b.SetValueName(QStringLiteral("Active"));
    b.SetValue(true);
    b.OK_BitBtn->click();
    EXPECT_EQ(b.Value_CB->text(), "Active");
    EXPECT_TRUE(b.Value);
    // The control now differs from Value, so the check after Cancel shows that Value changes
    // through OK alone.
    b.Value_CB->setChecked(false);
    b.Cancel_BitBtn->click();
    EXPECT_TRUE(b.Value) << "Cancel leaves Value";
    EXPECT_EQ(cb.ok, 1);
    EXPECT_EQ(cb.cancel, 1);

    s.SetValue(QStringLiteral("info"));
    s.OK_BitBtn->click();
    EXPECT_EQ(s.Value, "info");
    sp.SetMinValue(50);
    sp.SetMaxValue(100);
    sp.SetIncrement(10);
    // 500 lies above the maximum set just before, so the spin box cuts it to 100 and OK delivers
    // 100.
    sp.SetValue(500);
    sp.OK_BitBtn->click();
    EXPECT_EQ(sp.Value, 100);
    EXPECT_EQ(sp.Value_SpinEdit->singleStep(), 10);

    // Here true stands for Client and false for Server. Loading a value changes the buttons but
    // must not count as the user's choice, or an owner that loads the frame would get an OnOK for
    // it.
    cl.SetValue(false);
    EXPECT_TRUE(cl.Server_RB->isChecked());
    EXPECT_EQ(ccl.ok, 0) << "loading is no OK";
    cl.Client_RB->click(); // the user's change of the role is an OK
    EXPECT_EQ(ccl.ok, 1);
    EXPECT_TRUE(cl.Value);
    cl.Server_RB->click();
    EXPECT_EQ(ccl.ok, 2);
    EXPECT_FALSE(cl.Value);

    for (QWidget *w : std::initializer_list<QWidget *>{&b, &s, &sp, &cl})
        EXPECT_TRUE(w->isVisible());
    // Without an owner nothing is called and nothing breaks.
    TValStr_Frame lone;
    lone.OK_BitBtn->click();
    lone.Cancel_BitBtn->click();
}

// Two frames are used side by side to show that entries belong to the frame they were added to and
// are not shared.
TEST(ValFrames, AutoResponseFramesKeepTheirOwnListsAndAnEmptyListIsInactive)
{
    TValAR_Frame a, b;
    a.RespAct_CB->setChecked(true);
    a.OK_BitBtn->click();
    EXPECT_FALSE(a.Value.bActive) << "an empty list with Active ticked";
    // AddEntry returns whether the entry went in; the same one a second time is refused and the
    // list stays at one row.
    EXPECT_TRUE(a.AddEntry({5, QStringLiteral("ack")}));
    EXPECT_FALSE(a.AddEntry({5, QStringLiteral("ack")}));
    EXPECT_EQ(a.Resp_ListBox->count(), 1);
    EXPECT_TRUE(a.AddEntry({2, QStringLiteral("nak")}));
    a.OK_BitBtn->click();
    EXPECT_TRUE(a.Value.bActive);
    // The indexes keep the order of adding, 5 before 2, and are not sorted.
    EXPECT_EQ(a.Value.IdxList, (QList<quint32>{5, 2}));
    // A copy as an owner would keep it. It has to stay the same when the frame it came from is
    // cleared.
    const TArParams handedOut = a.Value;
    b.AddEntry({9, QStringLiteral("other")});
    b.OK_BitBtn->click();
    a.Clear();
    EXPECT_EQ(handedOut.IdxList, (QList<quint32>{5, 2})) << "another frame's OK or a Clear changes no value";
    EXPECT_EQ(b.Value.IdxList, (QList<quint32>{9}));
    // Delete takes the current item, nothing without one.
    b.Resp_ListBox->setCurrentRow(0);
    b.DelRespMsg_TB->click();
    // The list is empty by now, so this second click finds no current item and must do nothing.
    b.DelRespMsg_TB->click();
    EXPECT_EQ(b.Resp_ListBox->count(), 0);
    // The chooser: Cancel adds nothing, OK with an entry adds it once.
    int asked = 0;
    // The chooser is one hook shared by all frames of this kind. Returning false means the user
    // cancelled.
    RespMsgChooser() = [&](QWidget *, std::optional<TRespMsgChoice> &c) {
        ++asked;
        if (asked == 1)
            return false;
        c = TRespMsgChoice{7, QStringLiteral("seven")};
        return true;
    };
    // Shown after the chooser is set, so that the add button is enabled.
    b.show();
    EXPECT_TRUE(b.AddRespMsg_TB->isEnabled());
    for (int i = 0; i < 3; ++i)
        b.AddRespMsg_TB->click();
    // Removed before the assertion, because the lambda refers to a local variable and a failed
    // ASSERT leaves the test at once. Of the three clicks the first is cancelled, the second adds
    // and the third is a duplicate, which leaves one row.
    RespMsgChooser() = nullptr;
    ASSERT_EQ(b.Resp_ListBox->count(), 1);
    EXPECT_EQ(b.Resp_ListBox->item(0)->text(), "seven");
}

// The active box alone is not enough: without a message, OK gives an inactive value with index 0.
TEST(ValFrames, KeepAliveWithoutAChosenMessageGivesNoMessage)
{
    TValKA_Frame f;
    f.Act_CB->setChecked(true);
    f.OK_BitBtn->click();
    EXPECT_FALSE(f.Value.bActive);
    EXPECT_EQ(f.Value.Idx, 0u);
    EXPECT_FALSE(f.Value.bMsg);
    f.show();
    EXPECT_FALSE(f.AytMsg_TB->isEnabled()) << "no keep-alive list offers a message yet";
    // The settings window's answers: a message, Cancel (unchanged), OK without a choice.
    std::optional<std::optional<TAytMsgChoice>> answer;
    // Two levels of optional keep three answers apart: outer empty is Cancel, outer filled with an
    // empty inner is OK without a choice, both filled is a message.
    AytMsgChooser() = [&](QWidget *, std::optional<TAytMsgChoice> &c) {
        if (!answer)
            return false;
        c = *answer;
        return true;
    };
    // Whether the button is enabled is settled when the frame is shown, so it has to be hidden and
    // shown again to notice the chooser.
    f.hide();
    f.show();
    EXPECT_TRUE(f.AytMsg_TB->isEnabled());
    answer = std::optional<TAytMsgChoice>(TAytMsgChoice{3, QStringLiteral("ayt3")});
    f.AytMsg_TB->click();
    f.Act_CB->setChecked(true);
    f.OK_BitBtn->click();
    EXPECT_TRUE(f.Value.bActive);
    EXPECT_EQ(f.Value.Idx, 3u);
    EXPECT_TRUE(f.Value.bMsg);
    EXPECT_EQ(f.AytMsg_Label->text(), "ayt3");
    // The outer level is emptied, so the chooser returns false and the frame must keep "ayt3".
    answer.reset();
    f.AytMsg_TB->click();
    EXPECT_EQ(f.AytMsg_Label->text(), "ayt3") << "Cancel leaves the frame";
    // This fills the outer level with an empty choice, which is not the same as reset() above: the
    // frame drops its message and unticks the active box.
    answer = std::optional<TAytMsgChoice>();
    f.AytMsg_TB->click();
    EXPECT_TRUE(f.AytMsg_Label->text().isEmpty());
    EXPECT_FALSE(f.Act_CB->isChecked());
    f.OK_BitBtn->click();
    EXPECT_FALSE(f.Value.bMsg);
    // The lambda refers to the local answer, so the shared hook is cleared before the test ends.
    AytMsgChooser() = nullptr;
    // TakeChoice hands over a message without the chooser, leaving Delete as the one thing under
    // test.
    f.TakeChoice(TAytMsgChoice{4, QStringLiteral("ayt4")});
    f.DelRespMsg_TB1->click();
    EXPECT_FALSE(f.HasMessage());
}

// The frame knows no fixed protocols; its owner fills the list, and items are matched by their
// code and not by their position.
TEST(ValFrames, ProtocolFrameOffersItsOwnersItems)
{
    struct Case {
        QList<TValProtocolItem> items;
        QStringList names;
        int choose;
        qint32 code;
    };
    // Position 2 is IPC in the rack's list and HTTP in the other one, so the same choice has to
    // give a different code.
    const Case cases[] = {
        {RackProtocolItems(), {"UDP", "TCP", "IPC"}, 2, protIpc},
        {{{"UDP", protUdp}, {"TCP", protTcp}, {"HTTP", protHttp}}, {"UDP", "TCP", "HTTP"}, 2, protHttp},
    };
    for (const Case &c : cases) {
        TValProtocol_Frame f;
        f.FillProtocols(c.items);
        QStringList names;
        for (int i = 0; i < f.Value_ComboBox->count(); ++i)
            names << f.Value_ComboBox->itemText(i);
        EXPECT_EQ(names, c.names);
        // After filling, the first item is current without a call of SetValue.
        EXPECT_EQ(f.Value_ComboBox->currentText(), "UDP");
        f.SetValue(protTcp);
        EXPECT_EQ(f.Value_ComboBox->currentText(), "TCP");
        f.Value_ComboBox->setCurrentIndex(c.choose);
        f.OK_BitBtn->click();
        EXPECT_EQ(f.Value, c.code);
        // A code the list does not hold selects nothing; OK keeps the code loaded.
        f.SetValue(protFtp);
        EXPECT_EQ(f.Value_ComboBox->currentIndex(), -1);
        f.OK_BitBtn->click();
        // With no item selected, OK must not overwrite the loaded code, so a value this list
        // cannot show passes through unharmed.
        EXPECT_EQ(f.Value, protFtp);
    }
}

// Writes one picture for each frame, named as in the table below, and is skipped unless the
// directory is given in the environment.
TEST(ValFrames, GrabFrames)
{
    const QString dir = qEnvironmentVariable("RACK_GRAB_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "RACK_GRAB_DIR not set";
    TValBool_Frame b;
    b.SetValueName(QStringLiteral("Auto-Connect"));
    TValInt_Frame i;
    i.SetValueName(QStringLiteral("Integer"));
    TValStr_Frame s;
    s.SetValueName(QStringLiteral("add. Info"));
    TValSpin_Frame sp;
    sp.SetValueName(QStringLiteral("Re-Connect Time"));
    TValProtocol_Frame p;
    p.SetValueName(QStringLiteral("Protocol"));
    p.FillProtocols(RackProtocolItems());
    TValClient_Frame c;
    TValBindIp_Frame bi;
    TValSendMsg_Frame sm;
    TValResProc_Frame rp;
    TTValActProc_Frame ap;
    TValIpPort_Frame ip;
    TValKA_Frame ka;
    TValAR_Frame ar;
    // One entry, so that the picture shows a filled list.
    ar.AddEntry({1, QStringLiteral("Answer 1")});
    const std::pair<QWidget *, const char *> frames[] = {
        {&b, "valbool"},    {&i, "valint"},        {&s, "valstr"},      {&sp, "valspin"},    {&p, "valprotocol"},
        {&c, "valclient"},  {&bi, "valbindip"},    {&sm, "valsendmsg"}, {&rp, "valresproc"}, {&ap, "valactproc"},
        {&ip, "valipport"}, {&ka, "valkeepalive"}, {&ar, "valautoresp"}};
    for (const auto &[w, name] : frames) {
        // The frames have no parent whose layout would size them, so each is first brought to its
        // own preferred size.
        w->adjustSize();
        w->show();
        w->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
}
