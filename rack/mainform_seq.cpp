// The rack main window's message sequence and single-message windows (see rack/mainform.h,
// rack/frm_msgsend.h, rack/frm_singlemsg_rack.h).
#include "rack/fr_treerack.h"
#include "rack/frm_msgsend.h"
#include "rack/frm_proxy.h"
#include "rack/frm_setmsg.h"
#include "rack/frm_singlemsg_rack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QToolButton>

namespace {

// The toggle rule of the window buttons: down shows, up hides; a click on a button that is down
// while its window is minimized restores the window instead.
void toggleWindow(QToolButton *Button, QWidget *Window)
{
    if (!Window)
        return;
    // The click has already flipped the button when this runs. Unchecked with a visible but
    // minimized window therefore means the button was down, so it is put back down and the window
    // restored instead of closed.
    if (!Button->isChecked() && Window->isVisible() && Window->isMinimized()) {
        Button->setChecked(true);
        Window->showNormal();
        Window->raise();
        return;
    }
    // Set after the restore branch, which leaves the property as it was because the window stays
    // open.
    Button->setProperty("Tag", Button->isChecked() ? 1 : 0);
    if (Button->isChecked()) {
        Window->show();
        Window->raise();
    } else {
        Window->close();
    }
}

} // namespace

TSeqDialogs &TZelRack_MainForm::SeqDialogs()
{
    // Built on the first call, which seqCreate makes; later calls return the same object, so the
    // address given to each sequence window stays good while m_seqDialogs holds it.
    if (!m_seqDialogs) {
        m_seqDialogs = std::make_unique<TSeqDialogs>();
        m_seqDialogs->SetupMsg = new TSetupMsg_Form(m_store, this);
        m_seqDialogs->SetupMsgColl = new TSetupMsgColl_Form(m_store, this);
        m_seqDialogs->SelMsg = new TSelMsg_Form(RackConfigDir() + QStringLiteral("selmsglist_0.txt"), this);
        m_seqDialogs->SendOpt = new TSendOpt_Form(this);
    }
    return *m_seqDialogs;
}

TMsgSend_Form *TZelRack_MainForm::RackSendForm(qint32 Number) const
{
    // The map keeps ownership; the pointer is good only until seqRackFreed erases that number.
    auto it = m_rackSend.find(Number);
    return it == m_rackSend.end() ? nullptr : it->second.get();
}

TSingleMsg_Form *TZelRack_MainForm::SingleMsgForm(qint32 Number) const
{
    auto it = m_singleMsg.find(Number);
    return it == m_singleMsg.end() ? nullptr : it->second.get();
}

void TZelRack_MainForm::seqCreate()
{
    m_mainSend = std::make_unique<TMsgSend_Form>(this, &SeqDialogs());
    m_mainSend->setObjectName(QStringLiteral("SendMsgForm"));
    m_mainSend->Opener_TB = SendMsg_TB;
    SendMsg_TB->setEnabled(true);
    // The member is read at click time, so once the window is gone toggleWindow gets nullptr and
    // does nothing.
    connect(SendMsg_TB, &QToolButton::clicked, this, [this] { toggleWindow(SendMsg_TB, m_mainSend.get()); });
    m_proxyForm = std::make_unique<TProxy_Form>(this);
    m_proxyForm->setObjectName(QStringLiteral("ProxyForm"));
    m_proxyForm->Opener_TB = Proxy_TB;
    Proxy_TB->setEnabled(true);
    connect(Proxy_TB, &QToolButton::clicked, this, [this] { toggleWindow(Proxy_TB, m_proxyForm.get()); });
}

void TZelRack_MainForm::seqShow()
{
    // The main message list has been read by now.
    if (m_mainSend)
        m_mainSend->SetRack(nullptr);
}

void TZelRack_MainForm::seqClose()
{
    // The proxies stop here, before the workers end and any slot goes.
    if (m_proxyForm && m_proxyForm->isVisible())
        m_proxyForm->close();
    if (m_mainSend && m_mainSend->isVisible())
        m_mainSend->close();
    // Windows are only closed here and stay in their maps; seqRackFreed is what destroys them,
    // rack by rack.
    for (auto &[number, w] : m_rackSend)
        if (w->isVisible())
            w->close();
    for (auto &[number, w] : m_singleMsg)
        if (w->isVisible())
            w->close();
}

void TZelRack_MainForm::seqRackAdded(PZelRackListEntry Entry)
{
    const qint32 n = Entry->Number;
    auto send = std::make_unique<TMsgSend_Form>(this, &SeqDialogs());
    send->setObjectName(QStringLiteral("SendMsgFormRack_%1").arg(n));
    send->SetRack(Entry);
    auto single = std::make_unique<TSingleMsg_Form>(this, Entry);
    // The rack's tree must exist before this call. Without it the windows are still made and
    // stored, but no button opens them.
    if (TTreeRack_Frame *tree = TreeFrame(n)) {
        send->Opener_TB = tree->SendMsg_TB;
        single->Opener_TB = tree->SingleMsg_TB;
        TMsgSend_Form *s = send.get();
        TSingleMsg_Form *m = single.get();
        tree->SendMsg_TB->setEnabled(true);
        tree->SingleMsg_TB->setEnabled(true);
        // The window is the connection's context object, so destroying it drops the connection and
        // the captured raw pointer is not used afterwards.
        connect(tree->SendMsg_TB, &QToolButton::clicked, s, [tree, s] { toggleWindow(tree->SendMsg_TB, s); });
        connect(tree->SingleMsg_TB, &QToolButton::clicked, m, [tree, m] { toggleWindow(tree->SingleMsg_TB, m); });
    }
    // Moving the unique_ptr leaves the window at its address, so the pointers captured above stay
    // valid. A window already stored under this number would be destroyed.
    m_rackSend[n] = std::move(send);
    m_singleMsg[n] = std::move(single);
}

void TZelRack_MainForm::seqRackFreed(PZelRackListEntry Entry)
{
    if (auto it = m_rackSend.find(Entry->Number); it != m_rackSend.end()) {
        // Cleared before the close, so nothing that runs on closing can reach the tree's button
        // through it.
        it->second->Opener_TB = nullptr;
        if (it->second->isVisible())
            it->second->close();
        // Destroys the window, and with it the click connection made in seqRackAdded.
        m_rackSend.erase(it);
    }
    if (auto it = m_singleMsg.find(Entry->Number); it != m_singleMsg.end()) {
        it->second->Opener_TB = nullptr;
        if (it->second->isVisible())
            it->second->close();
        m_singleMsg.erase(it);
    }
}
