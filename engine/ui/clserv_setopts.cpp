// The options both settings windows show and take alike (see the header).
#include "engine/ui/clserv_setopts.h"

#include "engine/gen_datadefs_clserv.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>

void TClSvrAutoOptionControls::Show() const
{
    AutoAyt->setChecked(ClSvrSettings.AutoAyt);
    AutoResp->setChecked(ClSvrSettings.AutoResp);
    AutoSeq->setChecked(ClSvrSettings.AutoSeq);
    AutoIpc->setChecked(ClSvrSettings.AutoIpc);
    Datarate->setChecked(ClSvrSettings.Datarate);
}

void TClSvrAutoOptionControls::Take() const
{
    ClSvrSettings.AutoAyt = AutoAyt->isChecked();
    ClSvrSettings.AutoResp = AutoResp->isChecked();
    ClSvrSettings.AutoSeq = AutoSeq->isChecked();
    ClSvrSettings.AutoIpc = AutoIpc->isChecked();
    ClSvrSettings.Datarate = Datarate->isChecked();
}

void TClSvrIpcOptionControls::Show() const
{
    ReceiverId->setText(ClSvrSettings.IpcClientId);
    ReceiverAutoConnect->setChecked(ClSvrSettings.IpcClientConnect);
    SenderId->setText(ClSvrSettings.IpcSenderId);
    SenderAutoConnect->setChecked(ClSvrSettings.IpcSenderConnectSet);
    SenderActive->setChecked(ClSvrSettings.IpcSenderActive);
    Proxy->setChecked(ClSvrSettings.IpcProxy);
    OrigMsg->setChecked(ClSvrSettings.IpcOrigMsg);
    Ipc->setChecked(ClSvrSettings.IpcAct);
    IpcAutoConn->setChecked(ClSvrSettings.IpcAutoConn);
    LogAyt->setChecked(ClSvrSettings.IpcLogAyt);
}

void TClSvrIpcOptionControls::Take() const
{
    ClSvrSettings.IpcClientId = ReceiverId->text();
    ClSvrSettings.IpcClientConnect = ReceiverAutoConnect->isChecked();
    ClSvrSettings.IpcSenderId = SenderId->text();
    ClSvrSettings.IpcSenderConnectSet = SenderAutoConnect->isChecked();
    ClSvrSettings.IpcSenderActive = SenderActive->isChecked();
    ClSvrSettings.IpcProxy = Proxy->isChecked();
    ClSvrSettings.IpcOrigMsg = OrigMsg->isChecked();
    ClSvrSettings.IpcAct = Ipc->isChecked();
    ClSvrSettings.IpcAutoConn = IpcAutoConn->isChecked();
    ClSvrSettings.IpcLogAyt = LogAyt->isChecked();
}

QGroupBox *BuildClSvrAutoStartGroup(QWidget *Parent, TClSvrAutoOptionControls &Out)
{
    auto *gb = new QGroupBox(QStringLiteral("Auto-Start"), Parent);
    gb->setObjectName(QStringLiteral("AutoStart_GB"));
    auto *row = new QHBoxLayout(gb);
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
