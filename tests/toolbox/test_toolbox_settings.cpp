// The toolbox's settings dialog in process (offscreen, the message boxes answered by the hook):
// the page table of the navigation tree, OK against Cancel through the main window's settings
// command (file and values), the shown ranges and enabling rules, the URL test against real
// TLS servers on loopback (openssl s_server, Python), the rules page with its file, the rule
// entry dialog's toolbox form, the processor and rule frames, the value frames and the Action
// button with the echo plug-in.
#include "toolbox/fr_ping.h"
#include "toolbox/fr_simplepreproc.h"
#include "toolbox/fr_simplerule.h"
#include "toolbox/fr_valrule.h"
#include "toolbox/frm_addip.h"
#include "toolbox/frm_settings.h"
#include "toolbox/main.h"
#include "toolbox/navpages.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "engine/cl_dataproc.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/frm_respmsg.h"
#include "platform/DynLib.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

using namespace zeltoolbox;

namespace {

// Runs Fn once, as soon as Widget is shown (a modal dialog's event loop runs it).
void whenShown(QWidget *Widget, std::function<void()> Fn)
{
    // The timer belongs to the widget and asks every 20 ms whether it is visible. It has to be
    // armed before the call that opens a modal dialog, since that call does not return until the
    // dialog is closed.
    auto *t = new QTimer(Widget);
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, t, [t, Widget, Fn] {
        if (Widget->isVisible()) {
            // Stopped before Fn runs: Fn may open another dialog with its own event loop, in which
            // a running timer would fire again and call Fn a second time.
            t->stop();
            t->deleteLater();
            Fn();
        }
    });
    t->start();
}

class ToolboxSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the start, so that a message box shown there is answered as well and
        // cannot block. Each box leaves its text in boxes and gets the current value of answer.
        TMsgDlg::SetAnswerHook([this](TMsgDlg &d) {
            boxes << d.MessageText();
            return answer;
        });
        form = ToolboxStart({});
        ASSERT_TRUE(form);
        ASSERT_TRUE(form->Settings_Form);
        dlg = form->Settings_Form;
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The toolbox ends while the hook is still set, so a box shown on the way out is answered
        // too. The hook refers to this fixture and has to be removed before it is destroyed. Tests
        // that end the toolbox themselves reach this call a second time.
        ToolboxEnd();
        TMsgDlg::SetAnswerHook(nullptr);
        TDynLib::SetLoadGuard(nullptr);
    }
    // The settings command with Fn run inside the shown dialog.
    void runCommand(const std::function<void()> &Fn)
    {
        // Armed before the command because the command opens the dialog. Fn has to close it with
        // OK or Cancel, or the click below does not come back.
        whenShown(dlg, Fn);
        form->Config_TBClick();
        // The command may still be busy after the click returns; files and values are compared
        // only when it is done.
        ASSERT_TRUE(zeltest::waitFor([&] { return !form->SettingsBusy(); }, 30000));
    }
    // The pages hang below the single root, so i counts from 0 to 6, while the number kept in the
    // node data starts at 1.
    QTreeWidgetItem *entry(int i) const { return dlg->Set_VST->topLevelItem(0)->child(i); }
    QList<int> visibleTabs() const
    {
        QList<int> v;
        for (int i = 0; i < dlg->Settings_PageControl->count(); ++i)
            if (dlg->Settings_PageControl->isTabVisible(i))
                v << i;
        return v;
    }
    // Adds a rule entry through the rules page (the entry dialog answered with one rule).
    void addRule(const QString &Name)
    {
        TAutoResp_Form *f = GetAutoRespForm();
        whenShown(f, [f, Name] {
            f->Name_Edit->setText(Name);
            // A rule entry needs content, so one initialised rule is appended to the entry the
            // dialog is editing. It belongs to that entry from then on.
            auto *r = new TRuleListEntry;
            InitRuleListEntry(r, 0);
            f->Entry()->RuleEntries.append(r);
            f->Ok_BitBtn->click();
        });
        // This opens the entry dialog, and the function armed above fills it in and clicks OK.
        // When it returns, the rule is in the global list. It also works from inside the shown
        // settings dialog.
        dlg->AddResp_TBClick();
    }
    // Takes the column's logical number, not its place on screen: 0 is the name, 1 the rule count,
    // 2 the data, 3 the acknowledge mark and 4 the number.
    QString cell(int row, int col) const { return dlg->RuleCellText(row, col); }

    zeltest::TempHome home;
    // Built from the path of home, so home has to be declared before it.
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    TZelmora_MainForm *form = nullptr;
    TSettings_Form *dlg = nullptr;
    QStringList boxes;
    // What the hook answers to a box: 1 confirms, 2 is the "No" used by the delete test.
    int answer = 1;
};

// Every tree entry shows exactly its own page as the one tab, captioned by the entry; the root
// passes on to "General"; the page "Tools" is never reachable.
TEST_F(ToolboxSettings, PageTable)
{
    dlg->FormShow();
    ASSERT_EQ(dlg->Set_VST->topLevelItemCount(), 1);
    QTreeWidgetItem *root = dlg->Set_VST->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Settings"));
    ASSERT_EQ(root->childCount(), 7);
    // Text is the entry in the tree and caption the one on the tab. They differ for ARP and
    // Monitoring, so both are compared.
    const struct {
        const char *text, *caption;
        QWidget *page;
    } table[] = {{"General", "General", dlg->TabSheet2},
                 {"ICMP Ping", "ICMP Ping", dlg->TabSheet_Ping},
                 {"ARP", "ARP / Scan", dlg->TabSheet_Arp},
                 {"Monitoring", "Nagios Monitoring", dlg->TabSheet1},
                 {"Data-Processors", "Data-Processors", dlg->TabSheet3},
                 {"Rules", "Rules", dlg->TabSheet_Rules},
                 {"eMail Notification", "eMail Notification", dlg->TabSheet_Mail}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(table[i].text);
        EXPECT_EQ(entry(i)->text(0), QLatin1String(table[i].text));
        dlg->Nav->Focus(entry(i));
        // The tab number is looked up from the page widget, so the check does not depend on the
        // order of the tabs.
        const int idx = dlg->Settings_PageControl->indexOf(table[i].page);
        EXPECT_EQ(visibleTabs(), QList<int>{idx});
        EXPECT_EQ(dlg->Settings_PageControl->tabText(idx), QLatin1String(table[i].caption));
        EXPECT_EQ(dlg->Settings_PageControl->currentWidget(), table[i].page);
        EXPECT_EQ(dlg->Nav->NodeData(entry(i)).iIdx, i + 1);
    }
    dlg->Nav->Focus(root);
    EXPECT_EQ(dlg->Set_VST->currentItem(), entry(0));
    EXPECT_EQ(visibleTabs(), QList<int>{0});
    EXPECT_EQ(dlg->Settings_PageControl->tabText(0), QStringLiteral("General"));
    // The root has no page of its own, marked by -1; focusing it therefore moves on to the first
    // child.
    EXPECT_EQ(dlg->Nav->NodeData(root).iPage, -1);
}

// OK stores through the main window's command (the file written, 100 shown and stored as 500,
// Nagios_Post takes the time-out); Cancel writes nothing, but a rule added meanwhile stays.
TEST_F(ToolboxSettings, OkStoresCancelKeepsTheFile)
{
    // 100 lies below what the field allows, so the dialog shows 500. OK then stores the shown
    // value, even though nobody touched the field.
    TbSettings.IniPingTimeout = 100;
    TbSettings.Nagios_Token = QStringLiteral("s3cret");
    runCommand([this] {
        EXPECT_EQ(dlg->Timeout_SpinEdit->value(), 500);
        EXPECT_EQ(dlg->NagiosToken_Edit->echoMode(), QLineEdit::Password);
        dlg->NagiosTimeout_SpinEdit->setValue(17);
        dlg->Ttl_SpinEdit->setValue(64);
        dlg->Ok_BitBtn->click();
    });
    ASSERT_TRUE(QFile::exists(IniFileName));
    // Qt keeps one hex digit for each class of user, and 0x0077 covers group and others. With the
    // token in the file, neither may have a right to it.
    EXPECT_EQ(QFileInfo(IniFileName).permissions() & 0x0077, 0); // owner-only
    const QByteArray ini = zeltest::readFile(IniFileName);
    EXPECT_TRUE(ini.contains("IniPingTimeout=500")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("IniPingTtl=64"));
    EXPECT_TRUE(ini.contains("Nagios_Post=17"));
    EXPECT_TRUE(ini.contains("Nagios_Timeout=17"));
    EXPECT_EQ(TbSettings.IniPingTimeout, 500);

    // The time stamp is taken before a pause of 20 ms, so that a file written again would get a
    // later one and be noticed even with the same content.
    const QDateTime before = QFileInfo(IniFileName).lastModified();
    ::usleep(20000);
    runCommand([this] {
        // Two fields are changed to values that must not survive: the TTL has to stay at the 64
        // stored by the first OK.
        dlg->Ttl_SpinEdit->setValue(3);
        dlg->PingCnt_SpinEdit->setValue(9);
        // A rule goes to its own file as soon as it is added, apart from the settings. That is why
        // Cancel, which drops the fields, does not take it back.
        addRule(QStringLiteral("kept"));
        dlg->Cancel_BitBtn->click();
    });
    EXPECT_EQ(QFileInfo(IniFileName).lastModified(), before);
    EXPECT_EQ(zeltest::readFile(IniFileName), ini);
    EXPECT_EQ(TbSettings.IniPingTtl, 64);
    EXPECT_NE(TbSettings.IniPingCount, 9);
    EXPECT_TRUE(zeltest::readFile(form->Start.Files.RulesFileName).contains("kept"));
}

// "max. Threads" exactly while the field is 0; the Nagios controls follow "Active" except
// "Performance Data" and "use Proxy"; the report boxes follow the monitoring box.
TEST_F(ToolboxSettings, EnablingRulesAndHints)
{
    // Both values are set before FormShow, which fills the controls, so the first checks see what
    // the dialog makes of stored settings without a click.
    TbSettings.IniPingThreads = 0;
    TbSettings.Nagios_Act = false;
    dlg->FormShow();
    EXPECT_EQ(dlg->ThrdInfo_Label->text(), QStringLiteral("max. Threads"));
    dlg->Threads_SpinEdit->setValue(10);
    EXPECT_EQ(dlg->ThrdInfo_Label->text(), QString());
    dlg->Threads_SpinEdit->setValue(0);
    EXPECT_EQ(dlg->ThrdInfo_Label->text(), QStringLiteral("max. Threads"));

    const QList<QWidget *> followers = {dlg->NagiosUrl_Edit,  dlg->NagiosTimeout_SpinEdit,
                                        dlg->NagiosCont_Edit, dlg->NagiosToken_Edit,
                                        dlg->NagiosCmd_Edit,  dlg->NagiosDebugHttp_CB,
                                        dlg->NagiosHost_Edit, dlg->TestUrl_TB};
    // The first round needs no toggle: it checks that the controls are disabled right after
    // filling. The other two switch on and off again, so a control that follows in one direction
    // only is caught.
    for (bool on : {false, true, false}) {
        if (dlg->NagiosAct_CB->isChecked() != on)
            dlg->NagiosAct_CB->setChecked(on);
        for (QWidget *w : followers)
            EXPECT_EQ(w->isEnabled(), on) << w->objectName().toStdString();
        EXPECT_TRUE(dlg->Grafana_CB->isEnabled());
        EXPECT_TRUE(dlg->ZelProxy_CB->isEnabled());
    }
    dlg->Monitor_CB->setChecked(false);
    EXPECT_FALSE(dlg->Nagios_Panel->isEnabled());
    dlg->Monitor_CB->setChecked(true);
    EXPECT_TRUE(dlg->Nagios_Panel->isEnabled());
    // OK with no rule focused answers no rule.
    dlg->Ok_BitBtnClick();
    EXPECT_EQ(dlg->FSelectedRuleIdx, -1);
}

// Three added, the second deleted: the file holds two, numbered "01", "02"; "No" changes
// nothing. The entry dialog is the toolbox's: rules only, always active.
TEST_F(ToolboxSettings, RulesPageAddDeleteAndFile)
{
    dlg->FormShow();
    TAutoResp_Form *f = GetAutoRespForm();
    bool formChecked = false;
    // Armed before addRule arms its own function on the same form, so the layout is looked at in
    // the first dialog before OK closes it. The flag is checked later because expectations in a
    // function that never runs cannot fail.
    whenShown(f, [f, &formChecked] {
        EXPECT_FALSE(f->Msg_GB->isVisible());
        EXPECT_FALSE(f->Splitter5->isVisible());
        EXPECT_FALSE(f->Ackn_CB->isVisible());
        EXPECT_TRUE(f->Rules_GB->isVisible());
        EXPECT_GT(f->Rules_GB->height(), f->height() / 2);
        EXPECT_TRUE(f->Act_CB->isVisible());
        EXPECT_TRUE(f->Act_CB->isChecked());
        EXPECT_FALSE(f->Act_CB->isEnabled());
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Zel-Toolbox - Data Evaluation Rules"));
        formChecked = true;
    });
    for (const char *n : {"one", "two", "three"})
        addRule(QLatin1String(n));
    EXPECT_TRUE(formChecked);
    ASSERT_EQ(AutoRespList.size(), 3);
    // The number is the row plus one with two digits. The rule count in the second check is 1
    // because addRule puts one active rule into the entry.
    EXPECT_EQ(cell(2, 4), QStringLiteral("03"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("1"));

    // Counts the entries with xmllint in the written file, so the file is checked on its own and
    // not through the list it came from.
    auto count = [this] {
        QByteArray out;
        zeltest::runProgram(QStringLiteral("xmllint"),
                            {QStringLiteral("--xpath"), QStringLiteral("count(//Auto_entry)"),
                             form->Start.Files.RulesFileName},
                            &out);
        return out.trimmed();
    };
    EXPECT_EQ(count(), "3");

    // Row 1 is the second rule, "two". The file's bytes are kept to show that a refused delete
    // does not even rewrite it.
    dlg->Auto_VST->setCurrentIndex(dlg->Auto_Model->index(1, 0));
    const QByteArray file = zeltest::readFile(form->Start.Files.RulesFileName);
    answer = 2;
    dlg->DelResp_TBClick();
    EXPECT_EQ(AutoRespList.size(), 3);
    EXPECT_EQ(dlg->Auto_Model->Count(), 3);
    EXPECT_EQ(zeltest::readFile(form->Start.Files.RulesFileName), file);
    answer = 1;
    dlg->DelResp_TBClick();
    // One box for each of the two delete clicks; adding the three rules showed none.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.at(1), QStringLiteral("The selected Message will be deleted! Are you sure?"));
    EXPECT_EQ(count(), "2");
    ASSERT_EQ(dlg->Auto_Model->Count(), 2);
    // The numbers follow the rows, so "three" moves up and becomes "02" instead of keeping "03".
    EXPECT_EQ(cell(0, 4), QStringLiteral("01"));
    EXPECT_EQ(cell(1, 4), QStringLiteral("02"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("three"));
    // The toolbox keeps no processor-assignment file.
    EXPECT_FALSE(QFile::exists(ConfigDir + QStringLiteral("ClSvrProcs_0.xml")));
}

// The rules tree's texts, image and colours by entry kind.
TEST_F(ToolboxSettings, RulesTreeColumnsAndColours)
{
    // Puts an entry straight into the global list, without the dialog, because some of these
    // states, such as an inactive entry without rules, are not what addRule makes.
    auto make = [](bool act, bool ackn, QList<bool> rules) {
        auto *e = new TAutoListEntry;
        InitAutoListEntry(e, 0);
        e->bAct = act;
        e->bAckn = ackn;
        e->sData = QStringLiteral("0A0B");
        for (bool on : rules) {
            auto *r = new TRuleListEntry;
            InitRuleListEntry(r, 0);
            r->bAct = on;
            e->RuleEntries << r;
        }
        AutoRespList << e;
    };
    make(true, true, {true});               // acknowledge entry
    make(true, false, {true, false, true}); // two of three active
    make(true, false, {});                  // active, no rules
    make(false, false, {});                 // inactive, no rules
    dlg->FormShow();
    const QColor navy(0, 0, 0x80), maroon(0x80, 0, 0);
    // An acknowledge entry shows an X and no count. Otherwise the count covers active rules, so
    // three with one switched off give 2. An entry with no rules gets the image, and it turns
    // maroon only if it is active as well, as it then has nothing to work with.
    const struct {
        QString rules, ackn;
        bool image;
        QColor colour;
    } want[] = {{QString(), QStringLiteral("X"), false, navy},
                {QStringLiteral("2"), QString(), false, navy},
                {QStringLiteral("0"), QString(), true, maroon},
                {QStringLiteral("0"), QString(), true, navy}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cell(i, 1), want[i].rules);
        EXPECT_EQ(cell(i, 3), want[i].ackn);
        EXPECT_EQ(cell(i, 2), QStringLiteral("0A0B"));
        EXPECT_EQ(cell(i, 4), QStringLiteral("0%1").arg(i + 1));
        // The image belongs to the number column, which is shown first; the name column next to it
        // must have none.
        EXPECT_EQ(dlg->Auto_Model->index(i, 4).data(Qt::DecorationRole).isValid(), want[i].image);
        EXPECT_FALSE(dlg->Auto_Model->index(i, 0).data(Qt::DecorationRole).isValid());
        EXPECT_EQ(dlg->Auto_Model->index(i, 0).data(Qt::ForegroundRole).value<QColor>(), want[i].colour);
    }
    // Visible order: number, name, rules.
    EXPECT_EQ(dlg->Auto_VST->header()->logicalIndex(0), 4);
    EXPECT_TRUE(dlg->Auto_VST->isColumnHidden(2));
    EXPECT_TRUE(dlg->Auto_VST->isColumnHidden(3));
}

// A rule is deleted only after the running pass has ended: the pass never sees it freed.
TEST_F(ToolboxSettings, RuleDeleteWaitsForTheRunningPass)
{
    dlg->FormShow();
    addRule(QStringLiteral("busy"));
    ASSERT_EQ(AutoRespList.size(), 1);
    const quint32 idx = AutoRespList.first()->idx;
    // An empty entry in the job list is enough to look like a running pass; no thread is needed
    // for this test.
    TPingListEntry job;
    form->Lists.PingJobList.Add(&job);
    bool presentAtPassEnd = false;
    // Set before the delete, because the delete does not return while the job is listed. It has to
    // keep the event loop going, or this timer would not fire and the job would stay. The rule is
    // looked up before the job is removed, at the last moment of the pretended pass.
    QTimer::singleShot(300, [&] {
        presentAtPassEnd = FindAutoListEntry(idx) != nullptr;
        form->Lists.PingJobList.Remove(&job);
    });
    dlg->Auto_VST->setCurrentIndex(dlg->Auto_Model->index(0, 0));
    dlg->DelResp_TBClick();
    EXPECT_TRUE(presentAtPassEnd);
    // Searched by number, since the rule's pointer is no longer valid once the delete has gone
    // through.
    EXPECT_EQ(FindAutoListEntry(idx), nullptr);
    EXPECT_EQ(form->Lists.PingJobList.Count(), 0);
}

// A real pass evaluates a processor rule whose slow plug-in waits at its gate; the rule is
// deleted meanwhile, once while the pass runs and once after "Stop" has given the pass up (it
// has left the job list but is still inside the processor). The rule is freed only after the
// pass's thread has ended, and the window's timers keep running while the delete waits.
TEST_F(ToolboxSettings, RuleDeleteDuringARealPassWaitsForItsEnd)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the processor load guard trusts root-owned libraries only";
    // The processor goes into the global list and is shared by both rounds, while the rule, the
    // group and the entry are made anew in each.
    auto *p = new TPreProcessor;
    p->idx = 43;
    p->sName = QStringLiteral("slow");
    p->sDllFn = zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_slow.so");
    ASSERT_TRUE(QFile::exists(p->sDllFn));
    PreProcList << p;
    dlg->FormShow();
    // A UDP echo peer on loopback, answered on this thread.
    QUdpSocket echo;
    ASSERT_TRUE(echo.bind(QHostAddress::LocalHost, 0));
    // The peer answers on the test's own thread, so the pass gets its data only while this thread
    // handles events, as it does while waiting below.
    QObject::connect(&echo, &QUdpSocket::readyRead, &echo, [&echo] {
        while (echo.hasPendingDatagrams()) {
            QNetworkDatagram d = echo.receiveDatagram();
            echo.writeDatagram(d.data(), d.senderAddress(), d.senderPort());
        }
    });
    TPing_Frame *f = form->Ping_Frame;
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "given up by Stop" : "running");
        addRule(QStringLiteral("slow rule"));
        ASSERT_EQ(AutoRespList.size(), 1);
        PAutoListEntry rule = AutoRespList.first();
        const quint32 idx = rule->idx;
        // addRule made an ordinary rule, which is now turned into one that calls the processor.
        // The parameter makes the plug-in wait inside its call until the gate is opened.
        PRuleListEntry r = rule->RuleEntries.first();
        r->rulrType = rtProc;
        r->Proc->Proc = p;
        r->Proc->idx = p->idx;
        r->Proc->ProcessParams = QStringLiteral("gate");
        // The rule runs its own copy of the library from its work folder. The plug-in's running
        // count is therefore looked up in this copy and not in the original file.
        const QString copy = r->Proc->WorkDir + QStringLiteral("libzelproc_slow.so");

        auto *g = new TGroupListEntry;
        InitGroupEntry(g, form->Lists.GroupList.size());
        form->Lists.GroupList << g;
        auto *e = new TPingListEntry;
        InitPingListEntry(g, e);
        e->ipAddr = StrToIp(QStringLiteral("127.0.0.1"));
        e->bActive = true;
        // ICMP is off, so the UDP exchange is the whole pass.
        e->bActivePing = false;
        TIpPing &ip = e->IpPing;
        ip.bActiveIp = true;
        ip.ipProtocol = protUdp;
        ip.ipPort = echo.localPort();
        // Both limits are 20 seconds, far longer than the test needs, so the pass ends because the
        // gate opens and not because a time-out cuts it short.
        ip.iTimeoutIp = 20000;
        ip.iDataTimeOut = 20000;
        ip.bSendIp = true;
        ip.bSendBin = false;
        ip.sSendMsg = QStringLiteral("AYT");
        // This links the reply to the rule: the text the peer echoes is evaluated by the rule with
        // this number, which brings the pass into the plug-in.
        ip.bDataEval = true;
        ip.EvalRuleIdx = qint32(idx);
        g->PingEntries->Add(EntryKey(*e), e);
        f->BuildTree();
        f->Start_TBClick();
        ASSERT_EQ(form->Lists.PingJobList.Count(), 1);

        // The pass is inside the rule's processor: its own copy of the library runs one call.
        void *copyLib = nullptr;
        ASSERT_TRUE(zeltest::waitFor(
            [&] {
                // RTLD_NOLOAD yields a handle only if the library is already loaded, so a handle
                // proves that the pass has loaded it and the test does not do so itself. The
                // handle counts as a reference and is given back with dlclose after the delete.
                if (!copyLib)
                    copyLib = ::dlopen(copy.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
                // The wait ends when the plug-in reports one running call: from here on the pass
                // is inside the rule's processor and stays there.
                auto running = copyLib ? reinterpret_cast<int32_t (*)()>(::dlsym(copyLib, "ZelProcRunning")) : nullptr;
                return running && running() == 1;
            },
            30000))
            << copy.toStdString();
        auto openGate = reinterpret_cast<void (*)(int32_t)>(::dlsym(copyLib, "ZelProcOpenGate"));
        ASSERT_TRUE(openGate);
        if (stopFirst) {
            // Stop empties the job list at once, but the thread cannot leave the plug-in yet and
            // still counts as alive. A delete that looked at the job list alone would free the
            // rule under it.
            f->StopPing(true);
            EXPECT_EQ(form->Lists.PingJobList.Count(), 0);
            EXPECT_EQ(TPingThread::LiveCount(), 1);
        }

        // While the delete waits, the rule is there at every tick; after some ticks the gate
        // opens and the pass ends.
        int ticks = 0;
        bool presentWhileRunning = true;
        QTimer tick;
        tick.setInterval(20);
        // Each tick checks that the rule is still the same object while a job or a thread exists.
        // The tenth tick, after about 200 ms, opens the gate. A delete that blocked this thread
        // would get no ticks, and the gate would stay shut.
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            if (form->Lists.PingJobList.Count() > 0 || TPingThread::LiveCount() > 0)
                presentWhileRunning = presentWhileRunning && FindAutoListEntry(idx) == rule;
            if (++ticks == 10)
                openGate(1);
        });
        tick.start();
        dlg->Auto_VST->setCurrentIndex(dlg->Auto_Model->index(0, 0));
        dlg->DelResp_TBClick();
        // Stopped as soon as the delete returns, so no further tick opens the gate through the
        // library about to be released.
        tick.stop();
        ::dlclose(copyLib);
        EXPECT_GE(ticks, 10);
        EXPECT_TRUE(presentWhileRunning);
        EXPECT_EQ(form->Lists.PingJobList.Count(), 0);
        EXPECT_EQ(TPingThread::LiveCount(), 0);
        EXPECT_EQ(FindAutoListEntry(idx), nullptr);
        EXPECT_TRUE(AutoRespList.isEmpty());
        EXPECT_EQ(e->PingThread, nullptr);
        // Checked only for the pass that ran to its end; the one given up by Stop makes no promise
        // about its result.
        if (!stopFirst)
            EXPECT_TRUE(e->PingResult.ipResult.bIpOk);
        QByteArray out;
        EXPECT_EQ(zeltest::runProgram(QStringLiteral("xmllint"),
                                      {QStringLiteral("--xpath"), QStringLiteral("count(//Auto_entry)"),
                                       form->Start.Files.RulesFileName},
                                      &out),
                  0);
        EXPECT_EQ(out.trimmed(), QByteArray("0"));
        // The group is released and the tree rebuilt without it, so the second round starts with
        // an empty rule list and no row for an entry that is gone.
        ReleaseGroupEntry(g, &form->Lists.GroupList, form->Lists.GroupList.indexOf(g));
        f->BuildTree();
    }
}

// The entry dialog's rule frame: its "add Rule" shows the program's settings dialog with the
// rules page alone and takes the rule focused at OK; the tabs are back afterwards.
TEST_F(ToolboxSettings, RulePickerTakesTheFocusedRule)
{
    dlg->FormShow();
    addRule(QStringLiteral("first"));
    addRule(QStringLiteral("second"));
    ASSERT_TRUE(form->Ping_Frame && form->Ping_Frame->AddIp_Form);
    TSimpleRule_Frame &fr = *form->Ping_Frame->AddIp_Form->Rule_Frame;
    fr.Init();
    // The frame starts without a rule, so the number found afterwards can only come from the
    // picker.
    fr.SetValue(true, 500, -1);
    fr.DataEval_CB->setChecked(true);
    // The button opens the dialog and returns when it is closed, so the choice is prepared first.
    // Row 1 is "second", which differs from the row a default choice of the first would give.
    whenShown(dlg, [this] {
        EXPECT_EQ(visibleTabs(), QList<int>{dlg->Settings_PageControl->indexOf(dlg->TabSheet_Rules)});
        EXPECT_FALSE(dlg->Set_VST->isVisible());
        dlg->Auto_VST->setCurrentIndex(dlg->Auto_Model->index(1, 0));
        dlg->Ok_BitBtn->click();
    });
    fr.AddResp_TB->click();
    EXPECT_EQ(fr.RuleIdx, qint32(AutoRespList.at(1)->idx));
    EXPECT_EQ(fr.Rule_Panel->text(), QStringLiteral("second"));
    // Seven visible tabs, not the single one that a tree entry leaves: the restriction to the
    // rules page has been lifted completely.
    EXPECT_EQ(visibleTabs().size(), 7);
}

// ---- URL test ------------------------------------------------------------------------------------

// A certificate (its own authority) for Names, key and certificate in Dir.
bool makeCert(const QString &Dir, const QString &Cn, const QString &San)
{
    // The certificate is signed with its own key, so the same file can serve as the list of
    // authorities. The key is left without a passphrase because the server starts unattended, and
    // the names go into subjectAltName, where a client looks for the host. The file names are the
    // ones startSsl expects.
    return zeltest::runProgram(QStringLiteral("openssl"),
                               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + Cn,
                                QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + San,
                                QStringLiteral("-keyout"), Dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                                Dir + QStringLiteral("/cert.pem")}) == 0;
}

// A started process does not listen yet, so connecting is tried with a new socket until it works.
// The attempt is a connection of its own, which the server sees before the real request.
bool portOpen(quint16 Port)
{
    return zeltest::waitFor([Port] {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), Port);
        return s.waitForConnected(200);
    });
}

// A server process on loopback, ended with the test.
struct TServer {
    QProcess proc;
    // Chosen before the process starts, because it is part of the command line and of the URL the
    // test uses.
    quint16 port = zeltest::freePort();
    ~TServer()
    {
        // Killed, since both kinds of server loop on without an end of their own.
        proc.kill();
        proc.waitForFinished(5000);
    }
    // Version limits the server to one TLS version, and -www makes it answer a request with a
    // status page, which gives the tests some text to show.
    bool startSsl(const QString &Dir, const char *Version)
    {
        proc.start(QStringLiteral("openssl"),
                   {QStringLiteral("s_server"), QStringLiteral("-accept"),
                    QStringLiteral("127.0.0.1:") + QString::number(port), QStringLiteral("-cert"),
                    Dir + QStringLiteral("/cert.pem"), QStringLiteral("-key"), Dir + QStringLiteral("/key.pem"),
                    QLatin1String(Version), QStringLiteral("-www"), QStringLiteral("-quiet")});
        return proc.waitForStarted(5000) && portOpen(port);
    }
    // Python on loopback: "hello" answers "hello", "empty" answers 200 with no body, "silent" accepts and never answers.
    bool startPython(const char *Mode)
    {
        // The accepted connections are collected in keep. Without it Python would close a socket
        // as soon as the variable is used again, and the silent server would hang up instead of
        // keeping the client waiting.
        const QString script =
            QStringLiteral("import socket,sys,time\n"
                           "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                           "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(8)\n"
                           "keep=[]\n"
                           "while True:\n"
                           "    c,_=s.accept(); keep.append(c)\n"
                           "    if sys.argv[2]=='hello':\n"
                           "        c.recv(65536); c.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\nConnection: "
                           "close\\r\\n\\r\\nhello'); c.close()\n"
                           "    if sys.argv[2]=='empty':\n"
                           "        c.recv(65536); c.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\nConnection: "
                           "close\\r\\n\\r\\n'); c.close()\n");
        proc.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), script, QString::number(port), QLatin1String(Mode)});
        return proc.waitForStarted(5000) && portOpen(port);
    }
};

class ToolboxUrlTest : public ToolboxSettings {
protected:
    void test(const QString &Url)
    {
        dlg->FormShow();
        // The test button follows "Active", so without this the click would do nothing.
        dlg->NagiosAct_CB->setChecked(true);
        dlg->NagiosUrl_Edit->setText(Url);
        // Emptied before the click, so boxes holds the answer of this test alone.
        boxes.clear();
        dlg->TestUrl_TB->click();
        // The click only starts the request; the answer comes later, through the event loop that
        // the wait below keeps going.
        ASSERT_TRUE(dlg->TestRunning());
        EXPECT_FALSE(dlg->TestUrl_TB->isEnabled());
        ASSERT_TRUE(zeltest::waitFor([this] { return !dlg->TestRunning(); }, 60000));
        EXPECT_TRUE(dlg->TestUrl_TB->isEnabled());
    }
    zeltest::TempHome certs;
};

TEST_F(ToolboxUrlTest, Tls12AnswerIsShownCut)
{
    ASSERT_TRUE(makeCert(certs.path(), QStringLiteral("localhost"), QStringLiteral("DNS:localhost,IP:127.0.0.1")));
    zeltest::EnvVar ca{"SSL_CERT_FILE", (certs.path() + QStringLiteral("/cert.pem")).toUtf8()};
    TServer srv;
    ASSERT_TRUE(srv.startSsl(certs.path(), "-tls1_2"));
    test(QStringLiteral("https://127.0.0.1:") + QString::number(srv.port) + QStringLiteral("/"));
    ASSERT_EQ(boxes.size(), 1);
    const QString shown = boxes.first();
    // 100 characters of the page and then a line break with three dots, four more, make 104. The
    // last check of the test shows the limit: a text of exactly 100 is left as it is.
    EXPECT_EQ(shown.size(), 104) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<HTML>"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\n..."))) << shown.toStdString();
    EXPECT_EQ(TSettings_Form::AnswerText(QString(100, QLatin1Char('a'))), QString(100, QLatin1Char('a')));
}

TEST_F(ToolboxUrlTest, RefusedAnswersShowFailed)
{
    ASSERT_TRUE(makeCert(certs.path(), QStringLiteral("localhost"), QStringLiteral("DNS:localhost,IP:127.0.0.1")));
    zeltest::TempHome other;
    ASSERT_TRUE(makeCert(other.path(), QStringLiteral("other.example"), QStringLiteral("DNS:other.example")));
    // In both cases the server's own certificate is the accepted authority, so a missing trust
    // cannot be the reason. What remains is the TLS version in the first case and the host name in
    // the second.
    struct Case {
        const char *what;
        QString dir;
        const char *version;
    } cases[] = {{"TLS 1.3 only", certs.path(), "-tls1_3"}, {"certificate of another host", other.path(), "-tls1_2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zeltest::EnvVar ca{"SSL_CERT_FILE", (c.dir + QStringLiteral("/cert.pem")).toUtf8()};
        TServer srv;
        ASSERT_TRUE(srv.startSsl(c.dir, c.version));
        test(QStringLiteral("https://127.0.0.1:") + QString::number(srv.port) + QStringLiteral("/"));
        EXPECT_EQ(boxes, QStringList{QStringLiteral("failed")});
    }
    // A plain HTTP answer with status 200 but no body counts as failed too, since there is nothing
    // to show.
    TServer empty;
    ASSERT_TRUE(empty.startPython("empty"));
    test(QStringLiteral("http://127.0.0.1:") + QString::number(empty.port) + QStringLiteral("/"));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("failed")});
}

// A server that never answers: the test ends with "failed" within its bound, the window's
// status tick goes on meanwhile, and a second click starts nothing.
TEST_F(ToolboxUrlTest, SilentServerEndsWithinTheBound)
{
    TServer srv;
    ASSERT_TRUE(srv.startPython("silent"));
    int ticks = 0;
    // The status timer belongs to the window's thread, so its ticks can only be counted if the
    // running test does not block that thread.
    QObject::connect(form->Status_Timer, &QTimer::timeout, form, [&ticks] { ++ticks; });
    dlg->FormShow();
    dlg->NagiosAct_CB->setChecked(true);
    dlg->NagiosUrl_Edit->setText(QStringLiteral("http://127.0.0.1:") + QString::number(srv.port) + QStringLiteral("/"));
    boxes.clear();
    dlg->TestUrl_TB->click();
    THTTPRequestThread *first = dlg->FHttpThread;
    ASSERT_TRUE(first);
    // The button is disabled by now, so this click is swallowed. The direct call after it gets
    // past the button and checks that the handler itself refuses a second request.
    dlg->TestUrl_TB->click();
    dlg->TestUrl_TBClick();
    EXPECT_EQ(dlg->FHttpThread, first);
    ASSERT_TRUE(zeltest::waitFor([this] { return !dlg->TestRunning(); }, 60000));
    // One box in total, so neither of the two extra attempts left a test that reported later.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("failed")});
    EXPECT_GE(ticks, 2);
}

// A test still running when the program ends is ended with it (no answer afterwards).
TEST_F(ToolboxUrlTest, RunningTestEndsWithTheProgram)
{
    TServer srv;
    ASSERT_TRUE(srv.startPython("silent"));
    dlg->FormShow();
    dlg->NagiosAct_CB->setChecked(true);
    dlg->NagiosUrl_Edit->setText(QStringLiteral("http://127.0.0.1:") + QString::number(srv.port) + QStringLiteral("/"));
    dlg->TestUrl_TB->click();
    // The control object is shared and outlives the thread object, so it can still be asked after
    // ToolboxEnd whether the thread has ended.
    std::shared_ptr<TThreadControl> ctl = dlg->FHttpThread->Control();
    ToolboxEnd();
    EXPECT_TRUE(ctl->Finished());
    EXPECT_TRUE(boxes.isEmpty());
}

// ---- Action button --------------------------------------------------------------------------------

QString logText()
{
    QString log;
    // Joins the text of the log files in the folder. It is read after ToolboxEnd, when the toolbox
    // has finished writing.
    for (const QFileInfo &fi : QDir(ConfigDir + QStringLiteral("Log_0")).entryInfoList({QStringLiteral("*.log")}))
        log += QString::fromUtf8(zeltest::readFile(fi.filePath()));
    return log;
}

TEST_F(ToolboxSettings, ActionProcessorRunsOnEntries)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the processor load guard trusts root-owned libraries only";
    const QString lib = zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_echo.so");
    auto *p = new TPreProcessor;
    p->idx = 41;
    p->sName = QStringLiteral("echo");
    p->sDllFn = lib;
    // The parameters stored with the processor itself; they are used when the action settings have
    // none.
    p->ProcessParams = QStringLiteral("own-params");
    PreProcList << p;
    ASSERT_TRUE(LoadPreProcLib(p));
    auto *g = new TGroupListEntry;
    InitGroupEntry(g, 0);
    g->bExpanded = true;
    form->Lists.GroupList << g;
    for (const char *ip : {"192.0.2.7", "10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        auto *e = new TPingListEntry;
        InitPingListEntry(g, e);
        e->ipAddr = StrToIp(QLatin1String(ip));
        g->PingEntries->Add(EntryKey(*e), e);
    }
    TPing_Frame *f = form->Ping_Frame;
    f->BuildTree();
    QTreeWidgetItem *group = f->TopRow()->child(0);
    ASSERT_EQ(group->childCount(), 4);

    // Enabled only on an entry row with the processor on and present.
    TbSettings.ActionProcessor.ActPreProcIdx = 41;
    TbSettings.ActionProcessor.ActProcAct = true;
    // A group row is not an entry, so the button stays off although the processor is configured.
    // The first entry row below is what enables it.
    f->Ping_VST->setCurrentItem(group);
    f->UpdateButtons();
    EXPECT_FALSE(f->Action_TB->isEnabled());
    f->Ping_VST->setCurrentItem(group->child(0));
    f->UpdateButtons();
    EXPECT_TRUE(f->Action_TB->isEnabled());

    // One entry at level 4: the configured parameters with the address, the output logged.
    TbSettings.ActionProcessor.ActPreProcParam = QStringLiteral("host=<!IP-ADDR!>;again=<!IP-ADDR!>");
    LogProps.LogLevel = lvDebug;
    f->Action_TBClick();
    // The plug-in remembers its last call, and this exported function copies it out. It is fetched
    // through the handle the toolbox loaded, so it speaks of the same library the action used.
    auto *last = reinterpret_cast<void (*)(char *, int32_t, int32_t *, int32_t *)>(
        DataProcessorEntry(GetPreProcLibHandle(p), "ZelProcLastCall"));
    ASSERT_TRUE(last);
    char buf[256] = {};
    int32_t msgLen = 0, paramLen = 0;
    last(buf, sizeof buf, &msgLen, &paramLen);
    EXPECT_EQ(msgLen, 35);
    EXPECT_STREQ(buf, "host=192.0.2.7;again=192.0.2.7");

    // Three entries and their group selected at level 3: three calls, no output in the log;
    // without configured parameters the processor's own.
    TbSettings.ActionProcessor.ActPreProcParam.clear();
    // At this level the result line is still written, but the processor's output is left off it;
    // the check at the end of the test relies on that.
    LogProps.LogLevel = lvInfo;
    f->Ping_VST->clearSelection();
    // The group is selected together with three of its entries and must not cause a call of its
    // own or calls for the entry left out.
    group->setSelected(true);
    for (int i = 1; i < 4; ++i)
        group->child(i)->setSelected(true);
    f->Action_TBClick();
    last(buf, sizeof buf, &msgLen, &paramLen);
    EXPECT_STREQ(buf, "own-params");

    // No processor with the configured index.
    TbSettings.ActionProcessor.ActPreProcIdx = 77;
    // No processor has number 77, so the click shows a box instead of starting a run.
    f->Action_TBClick();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("No Action-Processor defined!")});

    ToolboxEnd();
    const QString log = logText();
    // One run from the first click and three from the second; the last click without a processor
    // adds none.
    EXPECT_EQ(log.count(QStringLiteral("Action-Processor start: ")), 4) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Action-Processor result: 192.0.2.7 - 0 / addr=192.0.2.7")))
        << log.toStdString();
    for (const char *ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        const QString line = QStringLiteral("Action-Processor result: ") + QLatin1String(ip) + QStringLiteral(" - 0");
        const qsizetype at = log.indexOf(line);
        ASSERT_GE(at, 0) << ip;
        EXPECT_NE(log.mid(at + line.size(), 3), QStringLiteral(" / ")) << ip;
    }
}

// At the default size every page shows each caption whole inside its parent.
TEST_F(ToolboxSettings, EveryPageShowsItsCaptionsWhole)
{
    dlg->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->size(), QSize(737, 631));
    // The processor page's library copies go to the toolbox's processor folder.
    EXPECT_EQ(ClSvrSettings.ProcessorDir, form->Start.Files.PreProcDir);
    // Each page is brought up through the tree, as a user would do it, and laid out by handling
    // the pending events before anything is measured.
    for (int i = 0; i < 7; ++i) {
        dlg->Nav->Focus(entry(i));
        QCoreApplication::processEvents();
        QWidget *page = dlg->Settings_PageControl->currentWidget();
        SCOPED_TRACE(page->objectName().toStdString());
        zeltest::snapshotLook(dlg, "toolbox_settings", qPrintable(page->objectName()));
        for (QWidget *w : page->findChildren<QWidget *>()) {
            // Hidden widgets and those without width have no caption on screen, so there is
            // nothing that could be cut off.
            if (!w->isVisibleTo(dlg) || w->width() == 0)
                continue;
            const int need = zeltest::neededWidth(w);
            if (need > 0) {
                EXPECT_GE(w->width(), need) << w->objectName().toStdString() << " " << w->metaObject()->className();
            }
            if (QWidget *p = w->parentWidget()) {
                const QRect r = w->geometry();
                // A widget's geometry is given in its parent's coordinates, so it has to lie
                // inside a rectangle that starts at 0,0 and has the parent's size.
                EXPECT_TRUE(QRect(QPoint(0, 0), p->size()).contains(r))
                    << w->objectName().toStdString() << " in " << p->objectName().toStdString();
            }
        }
    }
    dlg->hide();

    // The processor and rule frames at their design sizes, active.
    auto *proc = new TPreProcessor;
    proc->idx = 3;
    proc->sName = QStringLiteral("proc3");
    proc->ProcessParams = QStringLiteral("p");
    QList<PPreProcessor> list{proc};
    TPingJobList jobs;
    TSimplePreProc_Frame pf(jobs);
    pf.Init(&list);
    TDataProcessor v;
    // The listed processor is chosen and active, so the frame shows its controls enabled and with
    // a name in place.
    v.ActPreProcIdx = 3;
    v.ActProcAct = true;
    pf.SetValue(v);
    pf.resize(460, 100);
    TSimpleRule_Frame rf;
    rf.Init();
    rf.resize(487, 45);
    rf.DataEval_CB->setChecked(true);
    // Both frames stand alone here, without a dialog around them, so their sizes are set by hand
    // and the same width and position checks are made again.
    for (QWidget *fr : {static_cast<QWidget *>(&pf), static_cast<QWidget *>(&rf)}) {
        fr->show();
        QCoreApplication::processEvents();
        zeltest::snapshotLook(fr, "toolbox_frame", qPrintable(fr->objectName()));
        for (QWidget *w : fr->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(fr))
                continue;
            const int need = zeltest::neededWidth(w);
            if (need > 0)
                EXPECT_GE(w->width(), need) << w->objectName().toStdString();
            EXPECT_TRUE(QRect(QPoint(0, 0), w->parentWidget()->size()).contains(w->geometry()))
                << w->objectName().toStdString();
        }
    }
    delete proc;
}

// In the value frame "add Rule" opens nothing.
TEST_F(ToolboxSettings, ValueFrameAddRuleOpensNothing)
{
    TValRule_Frame vr;
    vr.Setup();
    vr.SimpleRule_Frame1->SetValue(true, 1200, -1);
    vr.SimpleRule_Frame1->DataEval_CB->setChecked(true);
    bool shown = false;
    // The function stays armed through both halves of the test. In the first the dialog must not
    // appear, so it does not run; in the second the same function notices the dialog and closes
    // it.
    whenShown(dlg, [this, &shown] {
        shown = true;
        dlg->Cancel_BitBtn->click();
    });
    vr.SimpleRule_Frame1->AddResp_TB->click();
    // Gives the event loop several turns, so that an opening which was merely postponed would
    // still show up.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(shown);
    // The same button of a plain rule frame opens the picker it is given.
    TSimpleRule_Frame fr;
    // This frame is given the dialog as its picker, so the same click does open something, which
    // shows that the missing picker made the difference above.
    fr.RulePicker = dlg;
    fr.Init();
    fr.DataEval_CB->setChecked(true);
    fr.AddResp_TB->click();
    EXPECT_TRUE(shown);
}

// The request thread alone: no object without OnReady; haNone raises nothing; terminated
// before its start it requests nothing and reports nothing.
TEST(ToolboxHttpThread, CreationAndEvents)
{
    // The error handler is there and only OnReady is null; that alone makes Create refuse.
    EXPECT_EQ(THTTPRequestThread::Create(
                  true, haGet, nullptr, [](THTTPRequestThread *) {}, QStringLiteral("x")),
              nullptr);
    TServer srv;
    ASSERT_TRUE(srv.startPython("hello"));
    const QString url = QStringLiteral("http://127.0.0.1:") + QString::number(srv.port) + QStringLiteral("/");
    struct Case {
        const char *what;
        THttpAction action;
        bool terminateFirst;
        QString want;
    } cases[] = {{"get", haGet, false, QStringLiteral("ready hello 0 2")},
                 {"post action", haPost, false, QStringLiteral("ready hello 0 1")},
                 {"none", haNone, false, QString()},
                 {"terminated first", haGet, true, QString()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both handlers write to this variable. An empty text at the end means that neither was
        // called, which is what the last two cases expect.
        QString got;
        THTTPRequestThread *t = THTTPRequestThread::Create(
            true, c.action,
            [&got](THTTPRequestThread *, const QString &r, quint32 n, THttpAction a) {
                got = QStringLiteral("ready %1 %2 %3").arg(r).arg(n).arg(int(a));
            },
            [&got](THTTPRequestThread *) { got = QStringLiteral("error"); }, url);
        ASSERT_TRUE(t);
        // Taken before the start, so the wait below does not have to touch the thread object
        // again.
        std::shared_ptr<TThreadControl> ctl = t->Control();
        // Terminated before it has begun: the start still succeeds and the thread ends normally,
        // but without a request.
        if (c.terminateFirst)
            t->Terminate();
        ASSERT_TRUE(t->Start());
        ASSERT_TRUE(ctl->WaitFor(30000));
        EXPECT_EQ(got, c.want);
    }
}

// ---- frames --------------------------------------------------------------------------------------

TEST(ToolboxFrames, SimplePreProcEdgeCases)
{
    QList<PPreProcessor> list;
    auto *p = new TPreProcessor;
    p->idx = 5;
    p->sName = QStringLiteral("proc5");
    p->ProcessParams = QStringLiteral("own");
    list << p;
    TPingJobList jobs;
    TSimplePreProc_Frame f(jobs);
    f.Init(&list);
    // The rule behind the table: a number that is not in the list is treated like no processor,
    // and then activity and parameters are dropped as well. For a listed one the parameters are
    // kept even while it is inactive.
    struct Case {
        const char *what;
        qint32 idx;
        bool act;
        QString params;
        bool wantAct;
        QString wantParams, shown;
    } cases[] = {
        {"no processor", -1, true, QStringLiteral("x"), false, QString(), QStringLiteral("none")},
        {"vanished processor", 99, true, QStringLiteral("x"), false, QString(), QStringLiteral("none")},
        {"listed processor", 5, true, QStringLiteral("x"), true, QStringLiteral("x"), QStringLiteral("proc5")},
        {"listed, inactive", 5, false, QStringLiteral("y"), false, QStringLiteral("y"), QStringLiteral("proc5")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDataProcessor v;
        v.ActPreProcIdx = c.idx;
        v.ActProcAct = c.act;
        v.ActPreProcParam = c.params;
        // The counters and the last run get values to show that GetValue hands them back cleared,
        // so an edited processor starts counting anew. The sequence setting must come through
        // unchanged.
        v.iSequence = 3;
        v.iRunCount = 7;
        v.iErrorCount = 2;
        v.lastRun = QDateTime::currentDateTime();
        f.SetValue(v);
        const TDataProcessor r = f.GetValue();
        EXPECT_EQ(r.ActProcAct, c.wantAct);
        EXPECT_EQ(r.ActPreProcParam, c.wantParams);
        // A vanished number is not passed on: 99 comes back as -1, in step with the shown "none".
        EXPECT_EQ(r.ActPreProcIdx, c.shown == QStringLiteral("none") ? -1 : 5);
        EXPECT_EQ(f.PreProc_Edit->text(), c.shown);
        EXPECT_EQ(r.iSequence, 3);
        EXPECT_EQ(r.iRunCount, 0);
        EXPECT_EQ(r.iErrorCount, 0);
        EXPECT_FALSE(r.lastRun.isValid());
        for (QWidget *w : {static_cast<QWidget *>(f.AddPreProc_SB), static_cast<QWidget *>(f.Runs_SpinEdit),
                           static_cast<QWidget *>(f.ForceProc_CB), static_cast<QWidget *>(f.SetStat_CB),
                           static_cast<QWidget *>(f.Error_RB), static_cast<QWidget *>(f.Ok_RB)})
            EXPECT_EQ(w->isEnabled(), c.wantAct) << w->objectName().toStdString();
        EXPECT_EQ(f.PreProc_Edit->styleSheet().contains(QStringLiteral("C0C0C0")), !c.wantAct);
    }
    // Forced start: the status condition is disabled, keeps its state and is still answered.
    TDataProcessor v;
    v.ActPreProcIdx = 5;
    v.ActProcAct = true;
    v.bStartOk = true;
    f.SetValue(v);
    EXPECT_TRUE(f.Ok_RB->isEnabled());
    // A forced start makes the status condition meaningless, so its two buttons are disabled.
    // Their state must survive, because GetValue still answers it and it counts again once the
    // force is taken off.
    f.ForceProc_CB->setChecked(true);
    EXPECT_FALSE(f.Ok_RB->isEnabled());
    EXPECT_FALSE(f.Error_RB->isEnabled());
    EXPECT_TRUE(f.Ok_RB->isChecked());
    EXPECT_TRUE(f.GetValue().bStartOk);
    EXPECT_TRUE(f.GetValue().bForceProc);
    // Removal: no processor, inactive; the caption is the caller's.
    f.DelPreProc_SB->click();
    EXPECT_EQ(f.GetValue().ActPreProcIdx, -1);
    EXPECT_FALSE(f.GetValue().ActProcAct);
    f.SetCaption(QStringLiteral("Result-PostProcessing"));
    EXPECT_EQ(f.Active_CB->text(), QStringLiteral("Result-PostProcessing"));
    ClearPreProcList(&list);
}

TEST(ToolboxFrames, SimpleRuleAndValueFrames)
{
    TSimpleRule_Frame f;
    f.Init();
    // After Init the spin box stands at 100 while the frame's own time-out is 1000, so the two are
    // checked separately.
    EXPECT_EQ(f.TimeoutEval_SpinEdit->value(), 100);
    EXPECT_EQ(std::tuple(f.Active, f.TimeoutMs, f.RuleIdx), std::tuple(false, 1000, -1));

    auto *rule = new TAutoListEntry;
    InitAutoListEntry(rule, 0);
    rule->sName = QStringLiteral("rule-a");
    AutoRespList << rule;
    // A rule number that is not in the list, here the real one plus 50, is turned into -1 and
    // switches the evaluation off. The time-out is shown in every case, but can be edited only
    // with a valid rule.
    const struct {
        bool act;
        qint32 ms, idx;
        bool wantAct;
        qint32 wantIdx;
        QString shown;
    } cases[] = {{true, 2000, -1, false, -1, QStringLiteral("none")},
                 {true, 700, qint32(rule->idx), true, qint32(rule->idx), QStringLiteral("rule-a")},
                 {true, 700, qint32(rule->idx) + 50, false, -1, QStringLiteral("none")}};
    for (const auto &c : cases) {
        f.SetValue(c.act, c.ms, c.idx);
        EXPECT_EQ(f.Active, c.wantAct);
        EXPECT_EQ(f.DataEval_CB->isChecked(), c.wantAct);
        EXPECT_EQ(f.RuleIdx, c.wantIdx);
        EXPECT_EQ(f.Rule_Panel->text(), c.shown);
        EXPECT_EQ(f.TimeoutEval_SpinEdit->value(), c.ms);
        EXPECT_EQ(f.TimeoutEval_SpinEdit->isEnabled(), c.wantAct);
    }
    f.SetValue(true, 700, qint32(rule->idx));
    // Removing the rule also ends the evaluation, as the frame cannot be active without one.
    f.DelResp_TB->click();
    EXPECT_FALSE(f.Active);
    EXPECT_EQ(f.RuleIdx, -1);

    TValRule_Frame vr;
    vr.Setup();
    vr.SimpleRule_Frame1->SetValue(true, 1200, qint32(rule->idx));
    bool ok = false;
    // Value is filled when OK is clicked, so the handler and the comparison below both look at the
    // state after the click.
    vr.OnOK = [&ok](QObject *) { ok = true; };
    vr.OK_BitBtn->click();
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::tuple(vr.Value.bDataEval, vr.Value.EvalRuleIdx, vr.Value.iDataTimeOut),
              std::tuple(true, qint32(rule->idx), 1200));

    TPingJobList jobs;
    TTValActProc_Frame va(jobs);
    va.Setup();
    // OK without an earlier choice must give a usable value: no processor and a run count of 0.
    va.OK_BitBtn->click();
    EXPECT_EQ(va.Value.ActPreProcIdx, -1);
    EXPECT_EQ(va.Value.iRunCount, 0);

    QComboBox box;
    // The entry put in beforehand must be gone, since FillProtocols replaces the content of the
    // box instead of adding to it.
    box.addItem(QStringLiteral("FTP"));
    FillProtocols(&box);
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(0) + box.itemText(1) + box.itemText(2), QStringLiteral("UDPTCPHTTP"));
    // Each item carries its number as data, so HTTP, the third one, has 2.
    EXPECT_EQ(box.itemData(2).toInt(), 2);
    EXPECT_EQ(box.currentIndex(), 0);
    // The rule sits in the global list and this test has no fixture to clear it, so it is removed
    // here before another test counts the rules.
    ClearAutoList();
}

} // namespace
