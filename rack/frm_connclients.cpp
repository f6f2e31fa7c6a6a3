// The rack's connections window (see the header).
#include "rack/frm_connclients.h"

#include "core/GenRout.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackclientreg.h"

// Feeds a rack's connection window with the peers of one server slot. A source keeps the slot
// index and protocol instead of a client pointer, so its peer calls go through withServer, which
// looks the client up again and checks that it still fits. BindRackConnForm makes such a source
// for a server slot, hands it to the window and refills the rows; RackConnSlot later reads the
// slot index back from that source.
TRackPeerSource::TRackPeerSource(qint32 SlotIndex, TIpProtocol Protocol) : m_slot(SlotIndex), m_prot(Protocol) {}

bool TRackPeerSource::withServer(const std::function<void(TZelRackClient &)> &F) const
{
    // Stays false unless the callback gets past the type and protocol check, so a slot that
    // changed its role or protocol counts as not reached.
    bool ran = false;
    RackClients().With(m_slot, [&](TZelRackClient &c) {
        if (c.RackClientType() != rctServer || c.Protocol() != m_prot)
            return;
        F(c);
        ran = true;
    });
    return ran;
}

QList<TSvrClientListEntry> TRackPeerSource::Peers()
{
    QList<TSvrClientListEntry> peers;
    withServer([&](TZelRackClient &c) { peers = c.Peers(); });
    return peers;
}

bool TRackPeerSource::Peer(const TSvrClientListEntry &Key, TSvrClientListEntry *Out)
{
    // The result is preset, so a failed slot check leaves false here, just as it leaves an empty
    // list in Peers and 0 in DeleteInactive.
    bool found = false;
    withServer([&](TZelRackClient &c) { found = c.PeerOf(Key, Out); });
    return found;
}

void TRackPeerSource::SetSelected(const TSvrClientListEntry &Key, bool Selected)
{
    withServer([&](TZelRackClient &c) { c.SetPeerSelectedOf(Key, Selected); });
}

void TRackPeerSource::SetAllSelected(bool Selected)
{
    withServer([&](TZelRackClient &c) { c.SetAllPeersSelected(Selected); });
}

qint32 TRackPeerSource::DeleteInactive()
{
    qint32 n = 0;
    withServer([&](TZelRackClient &c) { n = c.DeleteInactivePeers(); });
    return n;
}

QString RackConnCaption(PZelRackListEntry Rack, PRackClientListEntry Slot)
{
    QString text = QStringLiteral("Connected Clients - ") + (Rack && Rack->Rack ? Rack->Rack->Name() : QString());
    if (Slot && Slot->Client) {
        const TZelRackClient &c = *Slot->Client;
        text += QLatin1Char(' ') + (c.Bind() ? LongIntToIp(c.BindIpAddr()) : QStringLiteral("127.0.0.1")) +
                QLatin1Char(':') + QString::number(c.DestIpPort());
    }
    return text;
}

std::unique_ptr<TConn_Form> NewRackConnForm(PZelRackListEntry Rack)
{
    auto f = std::make_unique<TConn_Form>(nullptr);
    const QString n = QString::number(Rack ? Rack->Number : 0);
    f->setObjectName(QStringLiteral("ConnClients_Form_") + n);
    f->GeometryPrefix = QStringLiteral("zelrack_connclients_") + n;
    f->DelCaption = QStringLiteral("Zel-Rack");
    f->SetPeerSource(nullptr);
    f->setWindowTitle(RackConnCaption(Rack, nullptr));
    return f;
}

void BindRackConnForm(TConn_Form *Form, PZelRackListEntry Rack, PRackClientListEntry Slot)
{
    if (!Form)
        return;
    std::shared_ptr<TConnPeerSource> src;
    if (Slot && Slot->Client && Slot->Client->RackClientType() == rctServer)
        src = std::make_shared<TRackPeerSource>(Slot->Index, Slot->Client->Protocol());
    else
        Slot = nullptr;
    Form->setWindowTitle(RackConnCaption(Rack, Slot));
    Form->SetPeerSource(std::move(src));
    // Comes after SetPeerSource, because the rows are read from the new source.
    Form->RefillRows();
}

qint32 RackConnSlot(const TConn_Form *Form)
{
    // The cast gives null for a missing source or one of another kind, and both end as -1.
    const auto *src = Form ? dynamic_cast<const TRackPeerSource *>(Form->PeerSource()) : nullptr;
    return src ? src->SlotIndex() : -1;
}
