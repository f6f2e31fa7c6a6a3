// The rack main window's settings, list files and worker threads (see rack/mainform.h).
#include "rack/mainform.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ipcrack_datadefs.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/preproclist.h"
#include "engine/ui/frm_preprocset.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/frm_settings.h"
#include "rack/racksettings.h"
#include "rack/thrdAutoResp_rack.h"
#include "rack/thrd_proxy.h"
#include "rack/thrdsending.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <cstdio>

void TZelRack_MainForm::LoadSettings()
{
    LoadRackSettings(RackIniFileName(), m_procSettings);
}

void TZelRack_MainForm::SaveSettings()
{
    if (!SaveRackSettings(RackIniFileName(), m_procSettings))
        std::fprintf(stderr, "write rack settings failed\n");
}

void TZelRack_MainForm::createLists()
{
    PreProcFile = RackConfigDir() + QStringLiteral("ZelRackPreproc.xml");
    AytListFile = RackConfigDir() + QStringLiteral("ayt_msg_0.xml");
    AutoRespFile = RackConfigDir() + QStringLiteral("resp_msg_0.xml");
    ProxyListFile = RackConfigDir() + QStringLiteral("ZelRackProxy.xml");
    MainMsgFile = RackConfigDir() + QStringLiteral("ZelRackMainMsg.xml");
    PreProcListFileName = PreProcFile;
    // The program's own library copies: a processor's library is deleted with it only there.
    m_procSettings.ProcessorDir = RackConfigDir() + QStringLiteral("PreProc/");
    // The processor bars of every rack dialog open the chooser made here.
    GetPreProcSetForm(m_procSettings);
    ClearPreProcList(&PreProcList);
    ReadPreprocListXml(PreProcFile, &PreProcList);
    AytMsgList().clear();
    ReadAytList(AytListFile, AytMsgList());
    ClearAutoList();
    ReadAutoListXml(AutoRespFile);
    NextProxyIdx() = 0;
    LoadSettings();
    RackListWait().Show = [this] { showWait(); };
    RackListWait().Close = [this] { closeWait(); };
    m_procHook = AddPreProcDeletingHook([this](PPreProcessor p) { processorDeleting(p); });
    Config_TB->setEnabled(true);
    connect(Config_TB, &QToolButton::clicked, this, [this] { Config_TBClick(); });
    for (QAction *a : PopupMenu1->actions())
        if (a->objectName() == QStringLiteral("MenuItem2")) {
            a->setEnabled(true);
            connect(a, &QAction::triggered, this, [this] { OpenSettings(); });
        }
}

zelrack::TSettings_Form *TZelRack_MainForm::SettingsForm()
{
    if (!m_settings)
        m_settings = new zelrack::TSettings_Form(this, this);
    return m_settings;
}

qint32 TZelRack_MainForm::OpenSettings()
{
    const qint32 r = SettingsForm()->exec();
    if (r == QDialog::Accepted) {
        SetupLogWindow();
        SaveSettings();
        if (!WriteRegBool(QStringLiteral("SOFTWARE\\Karvento\\Zelmora"), QStringLiteral("AutoUpdate"), AutoUpdate))
            QueueLog(QStringLiteral("write AutoUpdate failed"), lvError);
    }
    SetupLogWindow();
    // The processor list may have changed: the sending thread works on what it holds now.
    if (m_sendThread)
        m_sendThread->Processors().PublishFrom(PreProcList);
    return r;
}

void TZelRack_MainForm::Config_TBClick()
{
    // Stopped while the window is open and started again afterwards, also after a failure.
    const bool ayt = m_aytThread != nullptr;
    const bool resp = m_autoRespOn;
    SetAytThread(false);
    SetAutoRespThread(false);
    try {
        OpenSettings();
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("settings window general error: ") + QString::fromUtf8(e.what()), lvError);
    }
    SetAytThread(ayt);
    SetAutoRespThread(resp);
}

PAytMsgListEntry TZelRack_MainForm::ChooseAytMsg()
{
    SettingsMode() = smAyt;
    const bool ok = OpenSettings() == QDialog::Accepted;
    SettingsMode() = smNone;
    return ok ? SettingsForm()->SelectedAyt() : nullptr;
}

PAutoListEntry TZelRack_MainForm::ChooseAutoResp()
{
    SettingsMode() = smResp;
    const bool ok = OpenSettings() == QDialog::Accepted;
    SettingsMode() = smNone;
    return ok ? SettingsForm()->SelectedResp() : nullptr;
}

void TZelRack_MainForm::freeLists()
{
    if (m_procHook >= 0)
        RemovePreProcDeletingHook(m_procHook);
    m_procHook = -1;
    RackListWait() = TRackListWait();
    AytMsgList().clear();
    MainMsgList().clear();
    StopAllProxies(); // none runs once the proxy window has closed
    ProxyList().clear();
    ClearAutoList();
    ClearPreProcList(&PreProcList);
}

void TZelRack_MainForm::startWorkers()
{
    MainMsgList().clear();
    ReadRackMsgList(MainMsgFile, MainMsgList());
    ProxyList().clear();
    ReadProxyList(ProxyListFile, ProxyList(), [this](qint32 idx) { return m_store.FindRackClientByIdx(idx); });
    // The keep-alive client list from the slots read. An index that names no entry is none, so a
    // later entry that happens to get that number does not silently bind to the client.
    m_store.ForEachSlot([this](PZelRackListEntry, PRackClientListEntry s) {
        if (s->AytMsgIdx >= 0 && !FindAytMsg(AytMsgList(), s->AytMsgIdx)) {
            QueueLog(QStringLiteral("Rack-Client ") + s->Client->Name() + QStringLiteral(": keep-alive message #") +
                         QString::number(s->AytMsgIdx) + QStringLiteral(" not found, set to none"),
                     lvInfo);
            s->AytMsgIdx = -1;
        }
        if (s->AytAct && FindAytMsg(AytMsgList(), s->AytMsgIdx))
            AddAytClient(s->Index);
    });
    SetSendThread(true);
    SetAytThread(true);
    SetAutoRespThread(true);
}

void TZelRack_MainForm::SetSendThread(bool On)
{
    if (On && !m_sendThread) {
        m_sendThread = std::make_unique<TSendigThread>(SendQueue());
        m_sendThread->Processors().PublishFrom(PreProcList);
        m_sendThread->SetPriority(IpcThreadPriorityLowest);
        m_sendThread->Start();
    } else if (!On && m_sendThread) {
        m_sendThread->Stop();
        m_sendThread.reset(); // waits for its end
    }
}

void TZelRack_MainForm::SetAutoRespThread(bool On)
{
    m_autoRespOn = On;
    if (On) {
        if (!m_autoResp)
            m_autoResp = std::make_unique<TRackAutoResp>();
        if (m_autoResp->Running())
            return;
        // The entries' processors are loaded while no thread runs, as the server does.
        UnloadAutoRespProcessors();
        LoadAutoRespProcessors(GetInstanceNo(), 0);
        if (!m_autoResp->Start(Handle()))
            LogInfo(QStringLiteral("start automatic response failed"));
    } else if (m_autoResp && m_autoResp->Running()) {
        // The thread ends before any library it may call is let go.
        m_autoResp->Stop();
        UnloadAutoRespProcessors();
    }
}

void TZelRack_MainForm::SetAytThread(bool On)
{
    if (On && !m_aytThread) {
        m_aytThread = std::make_unique<TAytThread>(m_aytSchedule);
        m_aytThread->SetPriority(IpcThreadPriorityLowest);
        m_aytThread->Start();
    } else if (!On && m_aytThread) {
        m_aytThread->Stop();
        m_aytThread.reset();
    }
}

void TZelRack_MainForm::AddAytClient(qint32 SlotIndex)
{
    PRackClientListEntry s = m_store.FindRackClientByIdx(SlotIndex);
    if (!s)
        return; // not (yet) a client of a rack: nothing to serve
    TAytSchedule::TSlot t;
    t.Act = s->AytAct;
    t.Interval = s->AytTime;
    if (PAytMsgListEntry m = FindAytMsg(AytMsgList(), s->AytMsgIdx)) {
        t.HasMsg = true;
        t.MsgIdx = m->idx;
        t.Msg = m->sMsg;
        t.Bin = m->bBin;
    }
    m_aytSchedule.Put(SlotIndex, t);
}

void TZelRack_MainForm::RemoveAytClient(qint32 SlotIndex)
{
    m_aytSchedule.Remove(SlotIndex);
}

void TZelRack_MainForm::AytMsgChanged(const PAytMsgListEntry &Entry)
{
    if (Entry)
        m_aytSchedule.UpdateMessage(Entry->idx, Entry->sMsg, Entry->bBin);
}

void TZelRack_MainForm::DeleteAytMsg(const PAytMsgListEntry &Entry)
{
    if (!Entry)
        return;
    m_aytSchedule.DropMessage(Entry->idx);
    bool changed = false;
    m_store.ForEachSlot([&](PZelRackListEntry, PRackClientListEntry s) {
        if (s->AytMsgIdx >= 0 && quint32(s->AytMsgIdx) == Entry->idx) {
            s->AytMsgIdx = -1;
            changed = true;
        }
    });
    AytMsgList().removeAll(Entry);
    if (changed)
        WriteRackList(false);
}

bool TZelRack_MainForm::WriteAytListFile()
{
    QString error;
    if (WriteAytList(AytListFile, &AytMsgList(), &error))
        return true;
    std::fprintf(stderr, "write keep-alive list failed: %s\n", qPrintable(error));
    return false;
}

void TZelRack_MainForm::processorDeleting(PPreProcessor Proc)
{
    if (!Proc)
        return;
    // The keep-alive entries' processor uses.
    for (const PAytMsgListEntry &e : AytMsgList())
        if (e->PreProc && (e->PreProc->Proc == Proc || e->PreProc->idx == Proc->idx)) {
            e->PreProc->idx = -1;
            e->PreProc->Proc = nullptr;
            e->PreProc->LibHandle.reset();
        }
    // Each rack's assignment list (entry 0 serves the single-message window).
    for (qint32 i = 0; i < m_store.RackCount(); ++i)
        for (PClSvrPreProcessor u : m_store.RackAt(i)->Rack->ClientServerPreProcList)
            if (u && (u->Proc == Proc || u->idx == Proc->idx)) {
                u->idx = -1;
                u->Proc = nullptr;
                u->LibHandle.reset();
            }
    // The sending thread's loaded copy (a call under way keeps its own handle).
    if (m_sendThread)
        m_sendThread->Processors().Forget(Proc->idx);
}
