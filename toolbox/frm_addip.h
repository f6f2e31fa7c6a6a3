// TAddIp_Form ("Add / Edit IP"): the modal dialog in which one ping entry is added or edited:
// its address (IPv4, IPv6 or URI), description and info, Nagios and e-mail options, the ICMP
// ping, the IP ping (UDP, TCP or HTTP probe), the data evaluation and the two action
// processors. The dialog never changes an entry while it is open: a caller fills it
// (SetPingEntry for an edit, InitNewEntry for a new entry), sets the caption, shows it modally
// and, after OK only, takes the values back with GetPingEntry.
//
// Enabling: "Active" of the entry switches the address box, the options box and both ping
// pages' "Active" boxes; each ping page's settings follow its own "Active" box and the entry's.
// The range controls are offered only while a new-entry dialog opens on IPv4. The protocol
// layout shows "HTTP Method" with "Call"/"URL" for HTTP, "TCP/UDP Data" with "Send"/"Send
// Message" (and "Bin", "ASCII", "Server") for UDP and TCP. OK checks an IPv6 address (the
// dialog stays open on "IPv6 Address not correct!") and stores the IPv4 box as IniLastIp.
//
// The port box takes digits only; a text that is no number becomes "0" and a number above
// 65535 is held to 65535 (the probe port is stored within 0..65535).
//
// GetPingEntry applies the group's duplicate rule: without bDoubleIp a changed address that a
// member line already holds (letters compared without case) is refused with "IP address is
// already member of the group!" (caption "Zelmora") and nothing but IpAddrType changes.
// Otherwise the entry's own member line (found by the entry, so a double address never renames
// another member's line) gets the new key. IPv4 addresses are compared by value.
//
// EditPingEntry is the ping tree's edit of one entry row (TPing_Frame::EditEntryHook): the
// dialog captioned "Edit: <address>", on OK the values taken back and the ping list written,
// the row refreshed from the entry in every case. The processor frames wait on the job list the
// dialog is made with (the main window's); the start lends the dialog to the ping frame
// (TPing_Frame::AddIp_Form). GUI thread only.
#pragma once

#include "toolbox/tbdatadefs.h"

#include <QDialog>

class QCheckBox;
namespace zeltoolbox {
struct TNewMemberChoice;
}
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TMod_IpAddr_Port_Frame;

namespace zeltoolbox {

class TSimplePreProc_Frame;
class TSimpleRule_Frame;
class TPing_Frame;
class TPingTreeItem;

// The IPv6 syntax test: "::" alone, or two to eight ":"-separated groups of hexadecimal
// numbers 0..FFFF with at most one gap ("::") and a non-empty last group, which may carry a
// "%" zone (a hexadecimal number 0..FFFF as well).
bool IsIp6Address(const QString &Text);
// The expansion of a shortened IPv6 address: "::" filled with ":0" groups up to eight groups
// ("fe80::1" gives "fe80:0:0:0:0:0:0:1", "::" gives "0:0:0:0:0:0:0:0"); a full address stays as
// it is. Empty for an empty text and for a text with more than seven ":".
QString ExpandIp6Address(const QString &Text);

class TAddIp_Form : public QDialog {
    Q_OBJECT
public:
    // Jobs is the run's job list (the main window's), handed to the processor frames.
    explicit TAddIp_Form(TPingJobList &Jobs, QWidget *parent = nullptr);
    ~TAddIp_Form() override;

    // ---- data exchange ----
    void SetPingEntry(PPingListEntry Entry, bool AllowTypeChange);
    void InitNewEntry();
    bool GetPingEntry(PPingListEntry Entry, bool KeepAddress, bool ShowMessage);

    // ---- operations ----
    void EnableEntry(bool Active);
    void EnableIcmpPing(bool Active);
    void EnableIpPing(bool Active);
    void UpdateAddrType();
    void UpdateRange();
    void EnableMonitorPanel();
    void UpdateMonitorPanel();
    void UpdateSendEdit();
    void UpdateProtocol();
    bool CheckIp6();
    void RefreshIcmpProc();
    void IcmpProcChange(QObject *Sender);
    void ResetIp6_TBClick();
    void Port_EditChange();
    void Ok_BitBtnClick();
    void FormShow();
    void FormClose();
    // The protocol of the chosen item (protTcp when none is chosen).
    TIpProtocol ChosenProtocol() const;
    void SelectProtocol(TIpProtocol Protocol);

    PPingListEntry FEntry = nullptr;
    bool FNewEntry = false;

    // ---- components ----
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr;
    // page 1
    QCheckBox *ActIp_CB = nullptr;
    QGroupBox *IpAddr_GB = nullptr;
    QRadioButton *Ip_RB = nullptr, *Ip6_RB = nullptr, *Uri_RB = nullptr;
    TMod_IpAddr_Port_Frame *IpAddr_Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QSpinBox *Range_SpinEdit = nullptr;
    QCheckBox *Range_CB = nullptr;
    QLineEdit *Ip6_Edit = nullptr, *Uri_Edit = nullptr, *Descr_Edit = nullptr, *Info_Edit = nullptr;
    QToolButton *Ip6_TB = nullptr, *ResetIp6_TB = nullptr;
    QGroupBox *Nagios_GB = nullptr, *GroupBox10 = nullptr, *Notify_GB = nullptr;
    QCheckBox *Monitor_CB = nullptr, *DisableIcmpMonitor_CB = nullptr;
    QWidget *Nagios_Panel = nullptr;
    QCheckBox *MonPing_CB = nullptr, *MonIp_CB = nullptr, *MonDp1_CB = nullptr, *MonDp2_CB = nullptr;
    QCheckBox *NotifyIcmp_CB = nullptr, *NotifyIp_CB = nullptr;
    // page 2
    QCheckBox *Act_CB = nullptr;
    QGroupBox *Icmp_GB = nullptr, *IcmpActionProc_GB = nullptr;
    QSpinBox *Count_SpinEdit = nullptr, *Timeout_SpinEdit = nullptr, *Ttl_SpinEdit = nullptr;
    QCheckBox *Resolve_CB = nullptr, *ARP_CB = nullptr, *InitStat_CB = nullptr;
    // page 3
    QCheckBox *ActIpPing_CB = nullptr, *ForceIpPing_CB = nullptr;
    QLabel *Panel5 = nullptr, *Panel6 = nullptr;
    QGroupBox *Req_GB = nullptr, *HTTP_GB = nullptr, *Tcp_GB = nullptr, *Send_GB = nullptr;
    QGroupBox *DataEval_GB = nullptr, *IpActionProc_GB = nullptr;
    QComboBox *Protocol_ComboBox = nullptr;
    QLineEdit *Port_Edit = nullptr, *SendAyt_Edit = nullptr;
    QRadioButton *Server_RB = nullptr, *Client_RB = nullptr, *Get_RB = nullptr, *Post_RB = nullptr;
    QRadioButton *BinAyt_RB = nullptr, *AsciiAyt_RB = nullptr;
    QSpinBox *TimeoutAyt_SpinEdit = nullptr, *RcvBytes_SpinEdit = nullptr;
    QCheckBox *BindAyt_CB = nullptr, *SendAyt_CB = nullptr;
    TMod_IpAddr_Port_Frame *BindIpAddr_Frame1 = nullptr;
    // bottom
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    // frames
    TSimplePreProc_Frame *IcmpActionProc_Frame = nullptr, *IpActionProc_Frame = nullptr;
    TSimpleRule_Frame *Rule_Frame = nullptr;
    TPingJobList &Jobs;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QString ipBoxText() const;
    void buildPage1();
    void buildPage2();
    void buildPage3();
    bool m_inPortChange = false;
};

// The ping tree's edit of one entry row in Dialog (the program's entry dialog, made by the start
// and owned by the main window); true when the dialog was confirmed. False without a dialog.
bool EditPingEntry(TAddIp_Form *Dialog, TPing_Frame *Frame, TPingTreeItem *Row);
// The group dialog's member page: a new member's address (single or a range) and the store of
// the dialog's other settings into each new member; the edit of one member. False on Cancel
// and without a dialog.
bool ChooseNewMember(TAddIp_Form *Dialog, TNewMemberChoice &Choice);
bool EditMember(TAddIp_Form *Dialog, PPingListEntry Entry);

} // namespace zeltoolbox
