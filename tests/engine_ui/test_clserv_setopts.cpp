// The options both settings windows show and take through engine/ui/clserv_setopts: each
// control stands for its own setting, in both directions, and the texts keep what was typed.
#include "engine/ui/clserv_setopts.h"

#include "engine/gen_datadefs_clserv.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One check box and the setting it stands for.
struct TFlag {
    // Names the setting in the message when a check fails.
    const char *Name;
    // Points into the program-wide ClSvrSettings, so the tests can read and write it directly.
    bool *Setting;
    QCheckBox *Box;
};

class ClSvrSetOpts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes a box that m_boxes owns and returns a plain pointer to it. When the vector grows
        // it moves the owners and not the boxes, so earlier pointers stay valid.
        auto box = [this] {
            m_boxes.push_back(std::make_unique<QCheckBox>());
            return m_boxes.back().get();
        };
        // The boxes are assigned in the order of the struct's fields.
        m_auto = {box(), box(), box(), box(), box()};
        m_ipc.ReceiverId = &m_receiverId;
        m_ipc.SenderId = &m_senderId;
        m_ipc.ReceiverAutoConnect = box();
        m_ipc.SenderAutoConnect = box();
        m_ipc.SenderActive = box();
        m_ipc.Proxy = box();
        m_ipc.OrigMsg = box();
        m_ipc.Ipc = box();
        m_ipc.IpcAutoConn = box();
        m_ipc.LogAyt = box();
        // The table pairs each setting with the box that must stand for it; the tests run over it
        // instead of naming boxes one by one.
        m_flags = {{"AutoAyt", &ClSvrSettings.AutoAyt, m_auto.AutoAyt},
                   {"AutoResp", &ClSvrSettings.AutoResp, m_auto.AutoResp},
                   {"AutoSeq", &ClSvrSettings.AutoSeq, m_auto.AutoSeq},
                   {"AutoIpc", &ClSvrSettings.AutoIpc, m_auto.AutoIpc},
                   {"Datarate", &ClSvrSettings.Datarate, m_auto.Datarate},
                   {"IpcClientConnect", &ClSvrSettings.IpcClientConnect, m_ipc.ReceiverAutoConnect},
                   {"IpcSenderConnectSet", &ClSvrSettings.IpcSenderConnectSet, m_ipc.SenderAutoConnect},
                   {"IpcSenderActive", &ClSvrSettings.IpcSenderActive, m_ipc.SenderActive},
                   {"IpcProxy", &ClSvrSettings.IpcProxy, m_ipc.Proxy},
                   {"IpcOrigMsg", &ClSvrSettings.IpcOrigMsg, m_ipc.OrigMsg},
                   {"IpcAct", &ClSvrSettings.IpcAct, m_ipc.Ipc},
                   {"IpcAutoConn", &ClSvrSettings.IpcAutoConn, m_ipc.IpcAutoConn},
                   {"IpcLogAyt", &ClSvrSettings.IpcLogAyt, m_ipc.LogAyt}};
        // The settings belong to the whole program, so their values are kept in table order and
        // put back by the same index in TearDown.
        for (const TFlag &f : m_flags)
            m_saved.push_back(*f.Setting);
        m_savedReceiver = ClSvrSettings.IpcClientId;
        m_savedSender = ClSvrSettings.IpcSenderId;
    }
    void TearDown() override
    {
        for (size_t i = 0; i < m_flags.size(); ++i)
            *m_flags[i].Setting = m_saved[i];
        ClSvrSettings.IpcClientId = m_savedReceiver;
        ClSvrSettings.IpcSenderId = m_savedSender;
    }
    void showAll() const
    {
        m_auto.Show(ClSvrSettings);
        m_ipc.Show(ClSvrSettings);
    }
    void takeAll() const
    {
        m_auto.Take(ClSvrSettings);
        m_ipc.Take(ClSvrSettings);
    }

    // Declared first and so destroyed last, after the structures that point to the boxes.
    std::vector<std::unique_ptr<QCheckBox>> m_boxes;
    QLineEdit m_receiverId;
    QLineEdit m_senderId;
    TClSvrAutoOptionControls m_auto;
    TClSvrIpcOptionControls m_ipc;
    std::vector<TFlag> m_flags;
    std::vector<bool> m_saved;
    QString m_savedReceiver;
    QString m_savedSender;
};

} // namespace

// One round for each setting, with that one set against all the others. Two boxes mixed up would
// show in the rounds of both.
TEST_F(ClSvrSetOpts, EachBoxShowsAndTakesOnlyItsOwnSetting)
{
    for (const TFlag &on : m_flags) {
        SCOPED_TRACE(on.Name);
        // Compares addresses, not values, so exactly one setting becomes true.
        for (const TFlag &f : m_flags)
            *f.Setting = f.Setting == on.Setting;
        showAll();
        for (const TFlag &f : m_flags)
            EXPECT_EQ(f.Box->isChecked(), f.Setting == on.Setting) << f.Name;

        // The user clears that one box and ticks all others: OK takes exactly that.
        for (const TFlag &f : m_flags)
            f.Box->setChecked(f.Setting != on.Setting);
        takeAll();
        for (const TFlag &f : m_flags)
            EXPECT_EQ(*f.Setting, f.Setting != on.Setting) << f.Name;
    }
}

// The two ids have different texts, so swapped edits would be noticed.
TEST_F(ClSvrSetOpts, IdsGoToTheirOwnEditsAndComeBackAsTyped)
{
    ClSvrSettings.IpcClientId = QStringLiteral("Zel_Client_IPC_3");
    ClSvrSettings.IpcSenderId = QStringLiteral("IPC_Sender_3");
    showAll();
    EXPECT_EQ(m_receiverId.text(), QStringLiteral("Zel_Client_IPC_3"));
    EXPECT_EQ(m_senderId.text(), QStringLiteral("IPC_Sender_3"));

    // The blanks at both ends and the umlaut must come back unchanged: nothing is trimmed or
    // converted.
    m_receiverId.setText(QStringLiteral(" rack ü 1 "));
    // An emptied id stays empty and is not filled with a default.
    m_senderId.clear();
    takeAll();
    EXPECT_EQ(ClSvrSettings.IpcClientId, QStringLiteral(" rack ü 1 "));
    EXPECT_TRUE(ClSvrSettings.IpcSenderId.isEmpty());
}

// Works on a settings value of its own, so a Show or Take that used the global one instead would
// be found out.
TEST_F(ClSvrSetOpts, AValueOfItsOwnIsShownAndTakenAlone)
{
    // All global settings are off, so one written by mistake would show up as true at the end.
    for (const TFlag &f : m_flags)
        *f.Setting = false;
    ClSvrSettings.IpcClientId = QStringLiteral("Zel_Client_IPC_3");
    TClSvrSettings own;
    own.AutoSeq = true;
    own.IpcClientId = QStringLiteral("own receiver");
    m_auto.Show(own);
    m_ipc.Show(own);
    EXPECT_TRUE(m_auto.AutoSeq->isChecked());
    EXPECT_EQ(m_receiverId.text(), QStringLiteral("own receiver"));

    // Ticking all the boxes makes Take write true throughout; one setting from each of the two
    // groups is then looked at.
    for (const TFlag &f : m_flags)
        f.Box->setChecked(true);
    m_receiverId.setText(QStringLiteral("typed"));
    m_auto.Take(own);
    m_ipc.Take(own);
    EXPECT_TRUE(own.Datarate);
    EXPECT_TRUE(own.IpcLogAyt);
    EXPECT_EQ(own.IpcClientId, QStringLiteral("typed"));
    // The program-wide value is not touched.
    for (const TFlag &f : m_flags)
        EXPECT_FALSE(*f.Setting) << f.Name;
    EXPECT_EQ(ClSvrSettings.IpcClientId, QStringLiteral("Zel_Client_IPC_3"));
}
