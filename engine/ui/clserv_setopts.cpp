// The options both settings windows show and take alike (see the header).
#include "engine/ui/clserv_setopts.h"

#include "engine/gen_datadefs_clserv.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>

// Loads the stored flags into the boxes. The five pointers are used without a null check, so the
// window must have set each of them first, including Datarate, which BuildClSvrAutoStartGroup does
// not make.
void TClSvrAutoOptionControls::Show(const TClSvrSettings &S) const
{
    AutoAyt->setChecked(S.AutoAyt);
    AutoResp->setChecked(S.AutoResp);
    AutoSeq->setChecked(S.AutoSeq);
    AutoIpc->setChecked(S.AutoIpc);
    Datarate->setChecked(S.Datarate);
}

// Writes just these five flags, so the other settings in S keep their values.
void TClSvrAutoOptionControls::Take(TClSvrSettings &S) const
{
    S.AutoAyt = AutoAyt->isChecked();
    S.AutoResp = AutoResp->isChecked();
    S.AutoSeq = AutoSeq->isChecked();
    S.AutoIpc = AutoIpc->isChecked();
    S.Datarate = Datarate->isChecked();
}

// The two ids go in as plain text and the flags as check states. As above, each control pointer
// must be set before the call.
void TClSvrIpcOptionControls::Show(const TClSvrSettings &S) const
{
    ReceiverId->setText(S.IpcClientId);
    ReceiverAutoConnect->setChecked(S.IpcClientConnect);
    SenderId->setText(S.IpcSenderId);
    SenderAutoConnect->setChecked(S.IpcSenderConnectSet);
    SenderActive->setChecked(S.IpcSenderActive);
    Proxy->setChecked(S.IpcProxy);
    OrigMsg->setChecked(S.IpcOrigMsg);
    Ipc->setChecked(S.IpcAct);
    IpcAutoConn->setChecked(S.IpcAutoConn);
    LogAyt->setChecked(S.IpcLogAyt);
}

// Mirror of Show: a field added to one needs its line in the other, or edits to it are lost. The
// ids are stored as typed, without trimming or a check for empty text.
void TClSvrIpcOptionControls::Take(TClSvrSettings &S) const
{
    S.IpcClientId = ReceiverId->text();
    S.IpcClientConnect = ReceiverAutoConnect->isChecked();
    S.IpcSenderId = SenderId->text();
    S.IpcSenderConnectSet = SenderAutoConnect->isChecked();
    S.IpcSenderActive = SenderActive->isChecked();
    S.IpcProxy = Proxy->isChecked();
    S.IpcOrigMsg = OrigMsg->isChecked();
    S.IpcAct = Ipc->isChecked();
    S.IpcAutoConn = IpcAutoConn->isChecked();
    S.IpcLogAyt = LogAyt->isChecked();
}

QGroupBox *BuildClSvrAutoStartGroup(QWidget *Parent, TClSvrAutoOptionControls &Out)
{
    auto *gb = new QGroupBox(QStringLiteral("Auto-Start"), Parent);
    gb->setObjectName(QStringLiteral("AutoStart_GB"));
    auto *row = new QHBoxLayout(gb);
    // Makes one box as a child of the group, so Qt deletes it along with the group, and appends it
    // to the row. The order of the calls below is therefore the order on screen.
    auto box = [&](const char *name, const char *caption) {
        auto *c = new QCheckBox(QString::fromLatin1(caption), gb);
        c->setObjectName(QString::fromLatin1(name));
        row->addWidget(c);
        return c;
    };
    Out.AutoAyt = box("AutoAyt_CB", "AYT");
    Out.AutoResp = box("AutoResp_CB", "Respond");
    Out.AutoSeq = box("AutoSeq_CB", "Sequence");
    Out.AutoIpc = box("AutoIpc_CB", "IPC");
    return gb;
}
