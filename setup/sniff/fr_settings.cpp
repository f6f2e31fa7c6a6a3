/*
 * Builds the controls of one sniffer filter and moves values between them and the filter's record.
 * SetEntry fills the controls, then reads them back into m_shown; GetEntry compares the controls
 * with m_shown and stores just the differences. The protocol list and the two check boxes also
 * write to the bound record as soon as they change, unless m_showing says that SetEntry is the one
 * changing them. SetEntry therefore has to run before GetEntry, and again after the record was
 * changed from outside.
 */
#include "setup/sniff/fr_settings.h"

#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/frm_shared.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace sniffsetup {

namespace {
// Returns the widget it was given, so that creating, naming and assigning it fit in one
// expression.
template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

// The signals are connected after the controls are filled, so that the index change caused by
// addItems reaches no slot. The layouts hand the widgets to Qt's parent ownership, so no
// destructor is needed.
TSettings_Frame::TSettings_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Settings_Frame"));
    auto *main = new QVBoxLayout(this);
    main->setSpacing(5);

    Protocol_GB = named(new QGroupBox(QStringLiteral("Protocol"), this), "Protocol_GB");
    auto *pl = new QHBoxLayout(Protocol_GB);
    Protocol_ComboBox = named(new QComboBox(Protocol_GB), "Protocol_ComboBox");
    // The position in this list is the protocol number in the record: index 2 is TCP and is stored
    // as 2. Reordering the items would change the meaning of stored filters.
    Protocol_ComboBox->addItems(
        {QStringLiteral("ALL"), QStringLiteral("ICMP"), QStringLiteral("TCP"), QStringLiteral("UDP")});
    pl->addWidget(Protocol_ComboBox);
    pl->addStretch(1);
    main->addWidget(Protocol_GB);

    // The destination and the source: an address and port with a button that clears them.
    auto endGroup = [this, main](const QString &title, const char *gbName, const char *frameName, const char *clearName,
                                 QGroupBox *&gb, TMod_IpAddr_Port_Frame *&frame, QToolButton *&clear) {
        // gb, frame and clear are references to the member pointers, so one lambda fills the
        // members of both groups.
        gb = named(new QGroupBox(title, this), gbName);
        auto *l = new QHBoxLayout(gb);
        frame = named(new TMod_IpAddr_Port_Frame(gb), frameName);
        clear = NewToolButton(gb, clearName, QStringLiteral("X"), QStringLiteral("clear"));
        l->addWidget(new QLabel(QStringLiteral("IP-Addr / Port"), gb));
        l->addWidget(frame, 1);
        l->addWidget(clear);
        main->addWidget(gb);
    };
    endGroup(QStringLiteral("Destination"), "Dest_GB", "Dest_Frame", "ClearDest_TB", Dest_GB, Dest_Frame, ClearDest_TB);
    endGroup(QStringLiteral("Source"), "Src_GB", "Src_Frame", "SrcDest_TB", Src_GB, Src_Frame, SrcDest_TB);

    Ipc_GB = named(new QGroupBox(QStringLiteral("IPC Sender "), this), "Ipc_GB");
    auto *il = new QHBoxLayout(Ipc_GB);
    IpcId_Label = named(new QLabel(Ipc_GB), "IpcId_Label");
    IpcId_Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Ipc_CB = named(new QCheckBox(QStringLiteral("Active"), Ipc_GB), "Ipc_CB");
    IpFrame_CB = named(new QCheckBox(QStringLiteral("send IP-Frame"), Ipc_GB), "IpFrame_CB");
    il->addWidget(new QLabel(QStringLiteral("ID"), Ipc_GB));
    il->addWidget(IpcId_Label, 1);
    il->addWidget(Ipc_CB);
    il->addWidget(IpFrame_CB);
    main->addWidget(Ipc_GB);
    main->addStretch(1);

    connect(Protocol_ComboBox, &QComboBox::currentIndexChanged, this, &TSettings_Frame::Protocol_ComboBoxChange);
    connect(Ipc_CB, &QCheckBox::toggled, this, &TSettings_Frame::Ipc_CBChange);
    connect(IpFrame_CB, &QCheckBox::toggled, this, &TSettings_Frame::IpFrame_CBChange);
    connect(ClearDest_TB, &QToolButton::clicked, this, &TSettings_Frame::ClearDest_TBClick);
    connect(SrcDest_TB, &QToolButton::clicked, this, &TSettings_Frame::SrcDest_TBClick);
}

// A null entry unbinds the frame: the addresses and ports go back to zero, the other controls keep
// what they show, and the slots stop writing because m_entry is null.
void TSettings_Frame::SetEntry(TZelSniffFltSetup *entry, int number)
{
    // Setting a control emits its signal synchronously. Without this flag a record with protocol 7
    // would select index -1, and the slot would store 0 over the 7.
    m_showing = true;
    for (TMod_IpAddr_Port_Frame *f : {Dest_Frame, Src_Frame}) {
        f->SetIpAddr(QStringLiteral("0.0.0.0"));
        f->SetPort(0);
    }
    m_entry = entry;
    if (entry) {
        Dest_Frame->SetIpAddr(SniffNumToIp(entry->Settings.DestIp));
        Dest_Frame->SetPort(entry->Settings.DestPort);
        Src_Frame->SetIpAddr(SniffNumToIp(entry->Settings.SrcIp));
        Src_Frame->SetPort(entry->Settings.SrcPort);
        // A protocol the list does not hold shows no item.
        const qint32 proto = entry->Settings.Protocol;
        Protocol_ComboBox->setCurrentIndex(proto >= 0 && proto <= 3 ? int(proto) : -1);
        Ipc_CB->setChecked(entry->Settings.Ipc != 0);
        IpFrame_CB->setChecked(entry->Settings.IpFrame != 0);
        IpcId_Label->setText(QStringLiteral("Karvento_sniffer_ipc_<instance>_") + QString::number(number));
        // Set here as well as in Ipc_CBChange, because toggled is not emitted when the box already
        // had the right state.
        IpFrame_CB->setEnabled(Ipc_CB->isChecked());
    }
    // Taken from the controls and not from the record, so a value that a control had to alter
    // while showing it does not look like an edit by the user.
    m_shown = shownValues();
    m_showing = false;
}

// Both sides of the comparison in GetEntry come from here, so they go through the same
// conversions.
TSniffFilterSettings TSettings_Frame::shownValues() const
{
    TSniffFilterSettings w;
    w.DestIp = SniffIpToNum(Dest_Frame->GetIpAddr());
    w.SrcIp = SniffIpToNum(Src_Frame->GetIpAddr());
    w.DestPort = Dest_Frame->GetPort();
    w.SrcPort = Src_Frame->GetPort();
    w.Protocol = Protocol_ComboBox->currentIndex();
    w.Ipc = Ipc_CB->isChecked() ? 1 : 0;
    w.IpFrame = IpFrame_CB->isChecked() ? 1 : 0;
    return w;
}

// entry need not be the bound one, but the comparison is with what SetEntry showed last, so
// another record would receive edits made for the bound one.
void TSettings_Frame::GetEntry(TZelSniffFltSetup *entry)
{
    if (!entry)
        return;
    // Only what differs from what SetEntry showed is the user's: every other value stays as
    // the record holds it (also one the controls cannot show).
    const TSniffFilterSettings w = shownValues();
    TSniffFilterSettings &e = entry->Settings;
    TakeChanged(e.DestIp, w.DestIp, m_shown.DestIp);
    TakeChanged(e.SrcIp, w.SrcIp, m_shown.SrcIp);
    TakeChanged(e.DestPort, w.DestPort, m_shown.DestPort);
    TakeChanged(e.SrcPort, w.SrcPort, m_shown.SrcPort);
    // Index -1 (no item) is not a protocol number and would be stored as 0. A record with protocol
    // 7 shows -1 both times, so it does not get here and keeps its 7.
    if (w.Protocol != m_shown.Protocol)
        e.Protocol = qMax(0, w.Protocol);
    TakeChanged(e.Ipc, w.Ipc, m_shown.Ipc);
    TakeChanged(e.IpFrame, w.IpFrame, m_shown.IpFrame);
    // The stored values become the new base: a second call without an edit in between changes
    // nothing.
    m_shown = w;
}

void TSettings_Frame::Protocol_ComboBoxChange()
{
    if (m_entry && !m_showing)
        m_entry->Settings.Protocol = qMax(0, Protocol_ComboBox->currentIndex());
}

// The enabling follows the box even while SetEntry is showing; only the write to the record is
// held back. Switching Ipc off leaves the IpFrame value as it is.
void TSettings_Frame::Ipc_CBChange()
{
    IpFrame_CB->setEnabled(Ipc_CB->isChecked());
    if (m_entry && !m_showing)
        m_entry->Settings.Ipc = Ipc_CB->isChecked() ? 1 : 0;
}

void TSettings_Frame::IpFrame_CBChange()
{
    if (m_entry && !m_showing)
        m_entry->Settings.IpFrame = IpFrame_CB->isChecked() ? 1 : 0;
}

// Changes the controls only. The zeros reach the record with the next GetEntry, if the frame
// showed something else before.
void TSettings_Frame::ClearDest_TBClick()
{
    Dest_Frame->SetIpAddr(QStringLiteral("0.0.0.0"));
    Dest_Frame->SetPort(0);
}

void TSettings_Frame::SrcDest_TBClick()
{
    Src_Frame->SetIpAddr(QStringLiteral("0.0.0.0"));
    Src_Frame->SetPort(0);
}

} // namespace sniffsetup
