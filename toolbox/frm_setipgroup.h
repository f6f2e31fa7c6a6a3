// TSetIpGroup_Form ("IP-Group Setup"): the modal dialog that edits one group of the monitor
// tree (FGroup, set by the caller before every show; never freed here). It works on the group
// itself: the member page ("IP Addresses") changes PingEntries the moment a command runs and
// "double IP-Addresses" is stored at every change of its box; everything else on the
// "General" and "eMail Notification" pages reaches the group only at OK. Cancel therefore
// keeps the member changes, the double-address flag and what an OK that failed a check stored.
//
// OK runs every check in order and stores the settings whatever they found (lastAutoPing :=
// now): "No IP Address(es) defined!", then, for an active notification, "No eMail account
// defined!", "No eMail receiver defined!", "No eMail subject defined!" and for every receiver
// line that is not an address the line followed by "is naot a valid eMail address!"; a failed
// check keeps the dialog open. The close saves the member columns ("w_0_102" .. "w_3_102"
// under the instance key) and the geometry ("zelmora_ipgroup_<n>", never read back).
//
// The member page: single and range add (the entry dialog through AddMemberHook), edit of one
// member (EditMemberHook) or of many (EditMultiHook, ids 109 and 110 not applied), duplicate,
// delete ("Delete all selected IP-Addresses! Are you sure?", caption "Zelmora Tools") and
// numeric sort. In a group without double addresses, IPv4 addresses are compared by value
// (a range typed "010" finds the listed "10"), IPv6 and URI keys without regard to letter case;
// a duplicate that does not end with a free address is removed again. Members freed here
// leave a running pass first (their workers are abandoned), so no command waits for a pass.
// The mail accounts of the eMail page and the job list of the processor frame come from the
// TToolboxLists value the ping frame makes the dialog with. GUI thread only.
#pragma once

#include "toolbox/multisetvalues.h"
#include "toolbox/tbdatadefs.h"

#include <QDialog>
#include <QIcon>
#include <QTreeWidgetItem>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace zeltoolbox {

class TEmailConf_Frame;
class TNavPages;
class TSimplePreProc_Frame;
class TPing_Frame;

// What the entry dialog answers for a new member (its address controls after OK) and the
// write-back of its other settings into a member (GetPingEntry: Entry, KeepAddress,
// ShowMessage; false when it refuses the address).
struct TNewMemberChoice {
    TIpAddrType Kind = ipt4;
    QString Octet[4];
    bool Range = false;
    qint32 RangeEnd = 0;
    QString Ip6;
    QString Uri;
    std::function<bool(PPingListEntry, bool, bool)> Store;
};

// A row of the member list: it refers to its member, never owns it.
class TMemberItem : public QTreeWidgetItem {
public:
    TMemberItem() : QTreeWidgetItem(UserType) {}
    QVariant data(int column, int role) const override;
    PPingListEntry pEntry = nullptr;
    qint32 iImage = 0;
    qint32 iNo = 0;
    const QList<QIcon> *Images = nullptr; // the dialog's six pictures
};

class TSetIpGroup_Form : public QDialog {
    Q_OBJECT
public:
    // Lists are the monitor's lists (the ping frame's): the mail accounts the eMail page offers
    // and the run's job list the processor frame waits on.
    explicit TSetIpGroup_Form(TToolboxLists &Lists, QWidget *parent = nullptr);
    ~TSetIpGroup_Form() override;

    PGroupListEntry FGroup = nullptr;
    // FormShow, the modal show (or ModalHook), FormClose; the modal result.
    int ShowModal();
    // Tests answer the dialog: called instead of the modal loop once FormShow ran.
    static std::function<int(TSetIpGroup_Form *)> ModalHook;

    // ---- general page and dialog ----
    void FormShow();
    void FormClose();
    // Runs the checks and stores; true when no check failed (the dialog may close).
    bool Ok_BitBtnClick();
    void Bottom_PanelResize();
    void Auto_CBChange();
    void Monitor_CBChange();
    void DoubleIp_CBChange();
    void UpdateMonitorControls();
    void EnableMonitorPanel();
    void BuildSettingsTree();
    void ShowFocusedPage();

    // ---- member page ----
    void Add_TBClick();
    void Edit_TBClick() { EditMembers(); }
    void Del_TBClick();
    void Sort_TBClick();
    void Dupl_TBClick();
    void SetAll_TBClick();
    void EscapePressed();
    void FillMemberList();
    void DeleteMemberNodes();
    void RenumberMembers();
    qint32 SelectedMemberCount() const;
    void EditMembers();
    static void SortGroupMembers(PGroupListEntry Group);
    void LoadColumnWidths();
    void SaveColumnWidths();
    TMemberItem *MemberItem(int i) const;
    // True when another member than Except of the group has that address (IPv4 by value).
    bool AddressTaken(TIpAddrType Kind, qint32 Ip, const QString &Text, PPingListEntry Except) const;
    // The entry dialog and the multi-set form (set by their units).
    std::function<bool(TNewMemberChoice &)> AddMemberHook;
    std::function<bool(PPingListEntry)> EditMemberHook;
    std::function<bool(TMultiSetValues &)> EditMultiHook;
    // The frame whose run a freed member leaves (may be null).
    TPing_Frame *PingFrame = nullptr;

    // ---- components ----
    QTreeWidget *Set_VST = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    QCheckBox *Active_CB = nullptr, *Auto_CB = nullptr, *DoubleIp_CB = nullptr, *Monitor_CB = nullptr;
    QLineEdit *Name_Edit = nullptr, *Info_Edit = nullptr;
    QSpinBox *Auto_SpinEdit = nullptr;
    QRadioButton *Minutes_RB = nullptr, *Seconds_RB = nullptr;
    QWidget *Nagios_Panel = nullptr, *Monitoring_Panel = nullptr;
    QCheckBox *MonPing_CB = nullptr, *MonIp_CB = nullptr, *MonDp1_CB = nullptr, *MonDp2_CB = nullptr;
    TSimplePreProc_Frame *GroupActionProc_Frame = nullptr;
    TEmailConf_Frame *FEmailFrame = nullptr;
    TToolboxLists &Lists;
    QGroupBox *Notify_GB = nullptr;
    QCheckBox *NotifyIcmp_CB = nullptr, *NotifyIp_CB = nullptr;
    QPushButton *SetAll_TB = nullptr;
    QWidget *Panel4 = nullptr;
    QToolButton *Add_TB = nullptr, *Edit_TB = nullptr, *Del_TB = nullptr, *Sort_TB = nullptr, *Dupl_TB = nullptr;
    QTreeWidget *Ip_VST = nullptr;
    TNavPages *Nav = nullptr;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildGeneralPage();
    void buildMemberPage();
    void buildEmailPage();
    void freeMember(PPingListEntry Entry, qsizetype Index);
    QList<QIcon> m_images;
};

// The listing key of a member by its address type (dotted IPv4, sIp6 or sUri).
QString MemberAddressText(const TPingListEntry &Entry);

} // namespace zeltoolbox
