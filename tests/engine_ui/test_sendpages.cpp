// The keep-alive and message-list pages in process: start, stop and the interval, the rounds
// of the direct list and its position label, and the single-message page's send.
#include "controls/BevelLabel.h"
#include "core/mainwindow_intf.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/clserv_mainrout.h"
#include "engine/ui/fr_Ayt.h"
#include "engine/ui/fr_listMsg.h"
#include "engine/ui/fr_singlemsg.h"
#include "tests/engine_ui/uitestutil.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace {

class SendWindow : public QObject, public TMainWindowIntf {
public:
    SendWindow() : m_handle(RegisterWindowHandle(this)) {}
    HWND Handle() const override { return m_handle; }
    void LogClientMsg(const QString &, PClientListEntry, TLogLevel) override {}
    void SendToClient(const QString &text, const QString &, bool isText, PClientListEntry, PDataPacket) override
    {
        Sent << QPair<QString, bool>(text, isText);
    }
    bool IsConnectionActive() const override { return true; }
    QList<QPair<QString, bool>> Sent;

private:
    HWND m_handle;
};

class SendPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainWindow = &win;
        CreateSendTimers(
            &owner, [] {},
            [this] {
                if (list)
                    list->SeqTimerTick();
            });
        AytMsg = QStringLiteral("4142");
        AytTime = 1000;
        AytText = false;
    }
    void TearDown() override
    {
        delete list;
        list = nullptr;
        MainWindow = nullptr;
        delete AytTimer;
        AytTimer = nullptr;
        delete SeqTimer;
        SeqTimer = nullptr;
        ClearSeqList();
    }
    uitest::ConfigHome home;
    SendWindow win;
    QObject owner;
    TListMsg_Frame *list = nullptr;
};

TEST_F(SendPages, KeepAliveStartsStopsAndAnIntervalChangeStopsIt)
{
    TAYT_Frame f(nullptr, nullptr);
    f.InitFrame();
    EXPECT_EQ(f.Msg_Memo->toPlainText(), QStringLiteral("4142"));
    EXPECT_EQ(AytMsg, QStringLiteral("4142"));
    f.Start_TB->click();
    EXPECT_TRUE(AytTimer->isActive());
    EXPECT_EQ(AytTimer->interval(), 1000);
    EXPECT_TRUE(AytAct);
    EXPECT_FALSE(f.Send_Btn->isEnabled());
    f.AytTime_SpinEdit->setValue(2000);
    EXPECT_FALSE(AytTimer->isActive());
    EXPECT_FALSE(f.Start_TB->isChecked());
    EXPECT_EQ(AytTime, 2000);
    EXPECT_FALSE(AytAct);
    // An empty message does not start.
    f.Msg_Memo->clear();
    EXPECT_TRUE(AytMsg.isEmpty());
    f.Start_TB->click();
    EXPECT_FALSE(AytTimer->isActive());
    EXPECT_FALSE(f.Start_TB->isChecked());
    f.DoneFrame();
}

TEST_F(SendPages, KeepAliveSendOnceWithItsFormat)
{
    TAYT_Frame f(nullptr, nullptr);
    f.InitFrame();
    f.Send_Btn->click();
    ASSERT_EQ(win.Sent.size(), 1);
    EXPECT_EQ(win.Sent[0], (QPair<QString, bool>(QStringLiteral("4142"), false)));
    f.DoneFrame();
}

TEST_F(SendPages, DirectListTwoRoundsThenStops)
{
    for (const char *d : {"a", "b", "c"}) {
        auto *e = new TMsgListEntry;
        e->sName = QLatin1String(d);
        e->sData = QLatin1String(d);
        e->bText = true;
        SeqList.append(e);
    }
    SeqListFn = home.Home.path() + QStringLiteral("/none.xml");
    SeqTime = 100;
    SeqLoop = 2;
    SeqAckn = false;
    list = new TListMsg_Frame(nullptr);
    list->InitFrame();
    list->SetRunning(true);
    EXPECT_TRUE(list->IsRunning());
    QStringList labels;
    for (int i = 0; i < 7; ++i) {
        list->SeqTimerTick();
        labels << list->ML_Label->Caption();
    }
    EXPECT_EQ(labels.mid(0, 6), (QStringList{"1/1", "2/1", "3/1", "1/2", "2/2", "3/2"}));
    EXPECT_FALSE(list->IsRunning());
    ASSERT_EQ(win.Sent.size(), 6);
    EXPECT_EQ(win.Sent[3].first, QStringLiteral("a"));
    list->DoneFrame();
}

TEST_F(SendPages, SingleMessageSendsTheSelectionOnly)
{
    ManuMsg = QString();
    ManuHex = false;
    ManuText = true;
    Manu_MsgMode = true;
    TSingleMsg_Frame f(nullptr, nullptr);
    f.InitFrame();
    f.Send_Btn->click();
    EXPECT_TRUE(win.Sent.isEmpty());
    f.Msg_Memo->setPlainText(QStringLiteral("hello world"));
    EXPECT_EQ(ManuMsg, QStringLiteral("hello world"));
    QTextCursor c = f.Msg_Memo->textCursor();
    c.setPosition(6);
    c.setPosition(11, QTextCursor::KeepAnchor);
    f.Msg_Memo->setTextCursor(c);
    f.Send_Btn->click();
    ASSERT_EQ(win.Sent.size(), 1);
    EXPECT_EQ(win.Sent[0], (QPair<QString, bool>(QStringLiteral("world"), true)));
    // Hex entry: blanks go, an odd count gets its leading zero.
    f.Hex_TB->click();
    f.Msg_Memo->setPlainText(QStringLiteral("1 2 3"));
    EXPECT_EQ(f.Msg_Memo->toPlainText(), QStringLiteral("0123"));
    f.DoneFrame();
}

} // namespace
