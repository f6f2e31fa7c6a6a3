// The sequence message dialogs (see rack/frm_setmsg.h).
#include "rack/frm_setmsg.h"

#include "core/datadefs_log.h"
#include "core/ui/frm_shared.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/frm_preprocset.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackdefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds four modal dialogs whose widgets are made once in the constructors and reloaded in
// showEvent, so an instance can be shown again with other inputs. The caller sets the input
// pointers before showing; OK then either writes the values into the message, the rack or
// RackSettings(), or just closes and leaves the caller to read the widgets. Where a rack and a
// client are chosen, the client list depends on the current rack, so the rack list has to be
// filled first. The combo items carry their numbers as item data, and selecting and reading back
// go through that data, not through the visible text.
QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi, int step)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(lo, hi);
    s->setSingleStep(step);
    return s;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// "&Ok" and "Cancel" at the right of a bottom row.
QHBoxLayout *buttonRow(QDialog *d, QPushButton *&ok, QPushButton *&cancel, const QString &okText)
{
    // Both buttons go back to the caller through the reference parameters. Cancel is wired here
    // because it rejects in every dialog, while OK is left unconnected since each dialog does
    // something different with it.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    ok = button(d, "OK_Btn", okText);
    cancel = button(d, "Cancel_Btn", QStringLiteral("Cancel"));
    row->addWidget(ok);
    row->setSpacing(2);
    row->addWidget(cancel);
    row->setContentsMargins(0, 0, 4, 0);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return row;
}

// A value that is not in the list leaves the selection as it was. After FillRackComboItems that
// means no selection, so a rack number that no longer exists shows as an empty choice and not as
// some other rack.
void selectData(QComboBox *Combo, qint32 Value)
{
    const int i = Combo->findData(Value);
    if (i >= 0)
        Combo->setCurrentIndex(i);
}

void centre(QWidget *w)
{
    // The available geometry leaves out areas such as a task bar. On an available area of 1920 x
    // 1040 at the origin the centre is (959, 519), so a 460 x 500 dialog moves to (729, 269).
    if (QScreen *s = w->screen())
        w->move(s->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
}

void error(const QString &Text)
{
    ShowAppMessageBox(Text, QStringLiteral("Error"), mtError);
}

} // namespace

void FillRackComboItems(QComboBox *Combo, const TRackStore &Store)
{
    // Clearing and refilling would emit currentIndexChanged, and the dialogs answer that signal by
    // rebuilding their client list. The blocker suppresses this, so a caller must fill the client
    // list itself afterwards.
    const QSignalBlocker b(Combo);
    Combo->clear();
    for (qint32 i = 0; i < Store.RackCount(); ++i) {
        PZelRackListEntry r = Store.RackAt(i);
        Combo->addItem(QStringLiteral("[%1] %2").arg(r->Number).arg(r->Rack->Name()), r->Number);
    }
    // Qt makes the first item added to an empty combo box current. Resetting to -1 keeps the first
    // rack from looking like a choice nobody made.
    Combo->setCurrentIndex(-1);
}

void FillClientComboItems(QComboBox *Combo, PZelRackListEntry Rack)
{
    const QSignalBlocker b(Combo);
    Combo->clear();
    // No rack is a valid input and gives an empty list, which in turn leaves the client index at
    // -1.
    if (!Rack)
        return;
    for (const auto &s : Rack->Rack->Clients) {
        // Any kind other than rctServer gets the caption "Client", but the item data keeps the
        // exact kind. A server in slot 3 becomes "[3] Server: name" with the data {3, rctServer},
        // read back as element 0 and element 1.
        const TZelRackClientType kind = s->Client->RackClientType();
        const QString k = kind == rctServer ? QStringLiteral("Server") : QStringLiteral("Client");
        Combo->addItem(QStringLiteral("[%1] %2: %3").arg(s->Index).arg(k, s->Client->Name()),
                       QList<QVariant>{s->Index, qint32(kind)});
    }
    Combo->setCurrentIndex(-1);
}

// ---- TSetupMsg_Form -----------------------------------------------------------------------------

TSetupMsg_Form::TSetupMsg_Form(TRackStore &Store, QWidget *parent) : QDialog(parent), m_store(Store)
{
    setObjectName(QStringLiteral("SetupMsg_Form"));
    setWindowTitle(QStringLiteral("Setup Message"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    Params_GB = new QGroupBox(QStringLiteral("Message Parameters"), this);
    Params_GB->setObjectName(QStringLiteral("Params_GB"));
    auto *f = new QFormLayout(Params_GB);
    Name_Edit = new QLineEdit(Params_GB);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    Name_Edit->setMaxLength(IpMsgNameMax);
    Rack_ComboBox = new QComboBox(Params_GB);
    Rack_ComboBox->setObjectName(QStringLiteral("Rack_ComboBox"));
    Client_ComboBox = new QComboBox(Params_GB);
    Client_ComboBox->setObjectName(QStringLiteral("Client_ComboBox"));
    // The spin box clamps what it is given: a message with a delay of 5 is shown as 10, and OK
    // then writes 10 back.
    Time_SpinEdit = spin(Params_GB, "Time_SpinEdit", 10, 1000000, 10);
    auto *fmt = new QWidget(Params_GB);
    auto *fl = new QHBoxLayout(fmt);
    fl->setContentsMargins(0, 0, 0, 0);
    Hex_RB = new QRadioButton(QStringLiteral("Bin"), fmt);
    Hex_RB->setObjectName(QStringLiteral("Hex_RB"));
    Ascii_RB = new QRadioButton(QStringLiteral("ASCII"), fmt);
    Ascii_RB->setObjectName(QStringLiteral("Ascii_RB"));
    fl->addWidget(Hex_RB);
    fl->addWidget(Ascii_RB);
    fl->addStretch(1);
    MsgProc_Frame = new TPreProcessor_Frame(Params_GB);
    MsgProc_Frame->setObjectName(QStringLiteral("MsgProc_Frame"));
    MsgProc_Frame->OwnerForm = this;
    MsgProc_Frame->InitFrame();
    // This callback is the one place in the dialog that writes proc_idx; CheckAndTake does not
    // touch it. An index of -1 stands for no processor, and the test of Msg covers a change made
    // while no message is set.
    MsgProc_Frame->OnProcessorChanged = [this] {
        if (Msg)
            Msg->proc_idx = MsgProc_Frame->Processor ? MsgProc_Frame->Processor->idx : -1;
    };
    f->addRow(QStringLiteral("Name"), Name_Edit);
    f->addRow(QStringLiteral("Rack"), Rack_ComboBox);
    f->addRow(QStringLiteral("Rack-Client"), Client_ComboBox);
    f->addRow(QStringLiteral("Delay [msec]"), Time_SpinEdit);
    f->addRow(QStringLiteral("Format"), fmt);
    f->addRow(QStringLiteral("Msg-Processor"), MsgProc_Frame);
    v->addWidget(Params_GB);

    MsgData_GB = new QGroupBox(QStringLiteral("Message Data"), this);
    MsgData_GB->setObjectName(QStringLiteral("MsgData_GB"));
    auto *mv = new QVBoxLayout(MsgData_GB);
    Msg_Memo = new QPlainTextEdit(MsgData_GB);
    Msg_Memo->setObjectName(QStringLiteral("Msg_Memo"));
    Msg_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mv->addWidget(Msg_Memo);
    v->addWidget(MsgData_GB, 1);

    Import_GB = new QGroupBox(QStringLiteral("Import Pre-Processor"), this);
    Import_GB->setObjectName(QStringLiteral("Import_GB"));
    auto *iv = new QFormLayout(Import_GB);
    ImportProc_Frame = new TPreProcessor_Frame(Import_GB);
    ImportProc_Frame->setObjectName(QStringLiteral("ImportProc_Frame"));
    ImportProc_Frame->OwnerForm = this;
    ImportProc_Frame->InitFrame();
    // The choice is kept twice: as a pointer for the caller and as an index in the settings, from
    // which showEvent finds the entry again the next time.
    ImportProc_Frame->OnProcessorChanged = [this] {
        ImportProc = ImportProc_Frame->Processor;
        RackSettings().ImportProcIdx = ImportProc ? ImportProc->idx : -1;
    };
    iv->addRow(QStringLiteral("Pre-Processor"), ImportProc_Frame);
    v->addWidget(Import_GB, 1);
    v->addLayout(buttonRow(this, OK_Btn, Cancel_Btn, QStringLiteral("&Ok")));
    OK_Btn->setDefault(true);

    // The dialog closes only when CheckAndTake returned true; after a failed check the user can
    // correct the input and press OK again.
    connect(OK_Btn, &QPushButton::clicked, this, [this] {
        if (CheckAndTake())
            accept();
    });
    // A rack change by the user rebuilds the client list. The programmatic fills block this signal
    // and call FillClientCombo explicitly instead.
    connect(Rack_ComboBox, &QComboBox::currentIndexChanged, this, [this] { FillClientCombo(); });
    // Has to come after the widgets are made, because it dereferences both group boxes, the name
    // field and the memo.
    SetImportMode(false);
}

TSetupMsg_Form::~TSetupMsg_Form()
{
    // The frames are children of the dialog and are deleted by the base class destructor after
    // this body, so both still exist here and can be stopped.
    MsgProc_Frame->StopProcessor();
    ImportProc_Frame->StopProcessor();
}

// Swaps the message text group for the import group and changes the height between 500 and 350 to
// match. The name and memo are disabled but keep their contents, and CheckAndTake still copies
// them, so in import mode OK hands back what showEvent loaded into them. The mode stays set until
// the next call.
void TSetupMsg_Form::SetImportMode(bool On)
{
    m_importMode = On;
    MsgData_GB->setVisible(!On);
    Import_GB->setVisible(On);
    Name_Edit->setEnabled(!On);
    Msg_Memo->setEnabled(!On);
    resize(460, On ? 350 : 500);
}

void TSetupMsg_Form::FillRackCombo()
{
    FillRackComboItems(Rack_ComboBox, m_store);
    // An earlier show with a fixed rack may have left the list disabled, so it is enabled again
    // before the current inputs are looked at.
    Rack_ComboBox->setEnabled(true);
    {
        // The selection is made silently, so the client list still belongs to the previous rack
        // when this method returns. showEvent calls FillClientCombo afterwards to bring it in
        // step.
        const QSignalBlocker b(Rack_ComboBox);
        // A fixed rack takes precedence over the rack number stored in the message. Rack number 0
        // counts as a real rack; only negative numbers mean that none is stored.
        if (FixedRack) {
            selectData(Rack_ComboBox, FixedRack->Number);
            Rack_ComboBox->setEnabled(false);
        } else if (Msg && Msg->iRack >= 0) {
            selectData(Rack_ComboBox, Msg->iRack);
        }
    }
}

void TSetupMsg_Form::FillClientCombo()
{
    // Without a current rack the data is an invalid QVariant. It is tested first because toInt()
    // would turn it into 0 and look up rack 0.
    const QVariant r = Rack_ComboBox->currentData();
    FillClientComboItems(Client_ComboBox, r.isValid() ? m_store.FindRack(r.toInt()) : nullptr);
    // A slot of 0 or less in the message means that no client is stored, so the list stays without
    // a selection.
    if (!Msg || Msg->iClient <= 0)
        return;
    for (int i = 0; i < Client_ComboBox->count(); ++i) {
        const QList<QVariant> d = Client_ComboBox->itemData(i).toList();
        // Slot and kind must both match. If the message names a client in slot 3 and the rack now
        // has a server there, nothing is selected and OK asks for a choice. After a rack change
        // the same slot and kind is selected in the new rack when it exists there.
        if (d.value(0).toInt() == Msg->iClient && d.value(1).toInt() == qint32(Msg->rclType)) {
            Client_ComboBox->setCurrentIndex(i);
            break;
        }
    }
}

void TSetupMsg_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Without a message there is nothing to load, and the widgets keep their earlier contents.
    // CheckAndTake makes the same test and refuses, so OK cannot close the dialog then.
    if (!Msg)
        return;
    // The rack comes before the client: FillClientCombo reads the current rack to know whose
    // clients to list.
    FillRackCombo();
    Name_Edit->setText(Msg->sName);
    FillClientCombo();
    Time_SpinEdit->setValue(Msg->iDelay);
    Msg_Memo->setPlainText(Msg->sMsg);
    // Both radio buttons are set because Qt ignores unchecking the checked button of an exclusive
    // pair. Going from Bin to an ASCII message, the first call does nothing and the second checks
    // ASCII, which releases Bin.
    Hex_RB->setChecked(Msg->bHex);
    Ascii_RB->setChecked(!Msg->bHex);
    // The frame is stopped before its Processor pointer is replaced, so the stop still applies to
    // the processor that was set until now.
    MsgProc_Frame->StopProcessor();
    MsgProc_Frame->Processor = FindPreProcByIdx(Msg->proc_idx, &PreProcList);
    MsgProc_Frame->InitParams = MsgProc_Frame->Processor ? MsgProc_Frame->Processor->InitParams : QString();
    MsgProc_Frame->ProcessParams = MsgProc_Frame->Processor ? MsgProc_Frame->Processor->ProcessParams : QString();
    MsgProc_Frame->SetStartAllowed(false);
    // The entry is looked up by index at every show, so a pointer from an earlier show is not
    // reused after the processor list may have changed.
    ImportProc = FindPreProcByIdx(RackSettings().ImportProcIdx, &PreProcList);
    ImportProc_Frame->StopProcessor();
    ImportProc_Frame->Processor = ImportProc;
    ImportProc_Frame->SetStartAllowed(true);
    centre(this);
}

// Moves the widget values into the message and reports whether the dialog may close. It writes as
// it goes and does not work on a copy, so the order of the checks decides what a refused OK has
// already changed.
bool TSetupMsg_Form::CheckAndTake()
{
    if (!Msg)
        return false;
    // Import mode skips this check because the memo is hidden there and the user could not fill
    // it.
    if (Msg_Memo->toPlainText().isEmpty() && !m_importMode) {
        error(QStringLiteral("No message defined!"));
        return false;
    }
    if (Client_ComboBox->currentIndex() < 0) {
        error(QStringLiteral("No Rack-Client selected!"));
        return false;
    }
    // Reverses the {slot, kind} pair stored by FillClientComboItems; the order of the two elements
    // must agree in both places.
    const QList<QVariant> d = Client_ComboBox->currentData().toList();
    Msg->iClient = d.value(0).toInt();
    Msg->rclType = TZelRackClientType(d.value(1).toInt());
    if (Rack_ComboBox->currentIndex() < 0) {
        error(QStringLiteral("No Rack selected!"));
        return false;
    }
    Msg->iRack = Rack_ComboBox->currentData().toInt();
    Msg->iDelay = Time_SpinEdit->value();
    Msg->sMsg = Msg_Memo->toPlainText();
    Msg->bHex = Hex_RB->isChecked();
    Msg->sName = Name_Edit->text().left(IpMsgNameMax);
    return true;
}

// ---- TSetupMsgColl_Form -------------------------------------------------------------------------

TSetupMsgColl_Form::TSetupMsgColl_Form(TRackStore &Store, QWidget *parent) : QDialog(parent), m_store(Store)
{
    setObjectName(QStringLiteral("SetupMsgColl_Form"));
    setWindowTitle(QStringLiteral("Setup Messages"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    // Builds one group and returns the layout of its panel for the value widgets. The box and the
    // panel are assigned through references to the members, so the panel already exists when the
    // next statements use it as parent.
    auto group = [&](const char *box, const QString &title, QCheckBox *&cb, QWidget *&panel) {
        auto *row = new QHBoxLayout;
        cb = new QCheckBox(title, this);
        cb->setObjectName(QLatin1String(box));
        cb->setMinimumWidth(140);
        panel = new QWidget(this);
        // A plain QWidget does not paint its own background by default; without this the colours
        // set by SetValuePanel would not show.
        panel->setAutoFillBackground(true);
        auto *pl = new QHBoxLayout(panel);
        pl->setContentsMargins(4, 2, 4, 2);
        row->addWidget(cb);
        row->addWidget(panel, 1);
        v->addLayout(row);
        connect(cb, &QCheckBox::toggled, this, [this] { SetValuePanel(); });
        return pl;
    };
    QHBoxLayout *l = group("NameAct_CB", QStringLiteral("Name"), NameAct_CB, Name_Panel);
    Name_Edit = new QLineEdit(Name_Panel);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    Name_Edit->setMaxLength(IpMsgNameMax);
    l->addWidget(Name_Edit);
    l = group("FormatAct_CB", QStringLiteral("Msg-Format"), FormatAct_CB, Format_Panel);
    Hex_RB = new QRadioButton(QStringLiteral("Bin"), Format_Panel);
    Hex_RB->setObjectName(QStringLiteral("Hex_RB"));
    Ascii_RB = new QRadioButton(QStringLiteral("ASCII"), Format_Panel);
    Ascii_RB->setObjectName(QStringLiteral("Ascii_RB"));
    l->addWidget(Hex_RB);
    l->addWidget(Ascii_RB);
    l->addStretch(1);
    l = group("DelayAct_CB", QStringLiteral("Delay"), DelayAct_CB, Delay_Panel);
    Time_SpinEdit = spin(Delay_Panel, "Time_SpinEdit", 10, 1000000, 10);
    l->addWidget(Time_SpinEdit);
    l->addWidget(new QLabel(QStringLiteral("msec"), Delay_Panel));
    l->addStretch(1);
    l = group("PreprocAct_CB", QStringLiteral("Message-Processor"), PreprocAct_CB, Preproc_Panel);
    PreProcName_Edit = new QLineEdit(Preproc_Panel);
    PreProcName_Edit->setObjectName(QStringLiteral("PreProcName_Edit"));
    PreProcName_Edit->setReadOnly(true);
    Preproc_TB =
        NewToolButton(Preproc_Panel, "Preproc_TB", QStringLiteral("..."), QStringLiteral("Setup Pre-Processor"));
    DelPreProc_TB = NewToolButton(Preproc_Panel, "DelPreProc_TB", QStringLiteral("X"), QStringLiteral("none"));
    l->addWidget(PreProcName_Edit, 1);
    l->addWidget(Preproc_TB);
    l->addWidget(DelPreProc_TB);
    l = group("ClientAct_CB", QStringLiteral("Rack-Client"), ClientAct_CB, Client_Panel);
    Client_ComboBox = new QComboBox(Client_Panel);
    Client_ComboBox->setObjectName(QStringLiteral("Client_ComboBox"));
    l->addWidget(Client_ComboBox, 1);
    l = group("RackAct_CB", QStringLiteral("Rack"), RackAct_CB, Rack_Panel);
    Rack_ComboBox = new QComboBox(Rack_Panel);
    Rack_ComboBox->setObjectName(QStringLiteral("Rack_ComboBox"));
    l->addWidget(Rack_ComboBox, 1);
    v->addStretch(1);
    v->addLayout(buttonRow(this, OK_Btn, Cancel_Btn, QStringLiteral("OK")));
    // OK closes without any check, so the caller has to expect a ticked rack or client group with
    // nothing selected, which SelectedRack and SelectedClient report as -1.
    connect(OK_Btn, &QPushButton::clicked, this, &QDialog::accept);

    // Ticking one box ticks its partner, whose own toggled signal comes back while m_coupling is
    // set and is ignored there. The flag must be cleared again after setChecked, or the coupling
    // would stay dead for later clicks.
    connect(RackAct_CB, &QCheckBox::toggled, this, [this](bool on) {
        if (m_coupling)
            return;
        m_coupling = true;
        ClientAct_CB->setChecked(on);
        m_coupling = false;
    });
    connect(ClientAct_CB, &QCheckBox::toggled, this, [this](bool on) {
        // The disabled state of the rack box is what marks a fixed rack here. showEvent sets it,
        // and then the client box changes on its own.
        if (m_coupling || !RackAct_CB->isEnabled())
            return;
        m_coupling = true;
        RackAct_CB->setChecked(on);
        m_coupling = false;
    });
    connect(Rack_ComboBox, &QComboBox::currentIndexChanged, this, [this] { FillClientCombo(); });
    connect(Preproc_TB, &QToolButton::clicked, this, [this] { Preproc_TBClick(); });
    connect(DelPreProc_TB, &QToolButton::clicked, this, [this] { DelPreProc_TBClick(); });
    resize(440, 300);
}

// Works out all six panels from their boxes and not just the one that changed, so it can be called
// at any time and also serves showEvent after a silent reset.
void TSetupMsgColl_Form::SetValuePanel()
{
    const std::pair<QCheckBox *, QWidget *> groups[] = {{NameAct_CB, Name_Panel},     {FormatAct_CB, Format_Panel},
                                                        {DelayAct_CB, Delay_Panel},   {PreprocAct_CB, Preproc_Panel},
                                                        {ClientAct_CB, Client_Panel}, {RackAct_CB, Rack_Panel}};
    for (const auto &[cb, panel] : groups) {
        const bool on = cb->isChecked();
        // Disabling the panel also disables the widgets inside it, so the values of a group that
        // is off cannot be edited.
        panel->setEnabled(on);
        QPalette p = panel->palette();
        // Without a colour group the background is set for all of them. That is needed because a
        // panel that is off is painted from the Disabled group.
        p.setColor(QPalette::Window, on ? QColor(0xC0, 0xDC, 0xC0) : QColor(0xC0, 0xC0, 0xC0));
        // The captions of a panel that is off stay readable on its grey.
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, r, QColor(0x50, 0x50, 0x50));
        panel->setPalette(p);
    }
}

void TSetupMsgColl_Form::FillClientCombo()
{
    const QVariant r = Rack_ComboBox->currentData();
    // Unlike its namesake in TSetupMsg_Form this selects nothing afterwards, because there is no
    // single message whose client could be preselected.
    FillClientComboItems(Client_ComboBox, r.isValid() ? m_store.FindRack(r.toInt()) : nullptr);
}

void TSetupMsgColl_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    for (QCheckBox *cb : {NameAct_CB, FormatAct_CB, DelayAct_CB, PreprocAct_CB, ClientAct_CB, RackAct_CB}) {
        // Unticking silently keeps the coupling and the panel update from running once per box;
        // the single SetValuePanel call after the loop does the recolouring.
        const QSignalBlocker b(cb);
        cb->setChecked(false);
    }
    SetValuePanel();
    FillRackComboItems(Rack_ComboBox, m_store);
    // Undoes what a previous show with a fixed rack disabled, since the same dialog may now be
    // opened without one.
    Rack_ComboBox->setEnabled(true);
    RackAct_CB->setEnabled(true);
    if (Rack) {
        {
            const QSignalBlocker b(Rack_ComboBox);
            selectData(Rack_ComboBox, Rack->Number);
        }
        Rack_ComboBox->setEnabled(false);
        RackAct_CB->setEnabled(false);
    }
    // Needed explicitly, as the rack was filled and selected with its signals blocked. Without a
    // fixed rack no rack is current yet, and the client list becomes empty.
    FillClientCombo();
    Name_Edit->clear();
    Hex_RB->setChecked(true);
    ChosenProc = nullptr;
    PreProcName_Edit->setText(QStringLiteral("none"));
}

void TSetupMsgColl_Form::Preproc_TBClick()
{
    TPreProcSet_Form *f = GetPreProcSetForm();
    f->ProcList = &PreProcList;
    // The form is obtained from outside and may hold an earlier selection, so it is cleared to
    // keep that from being taken as the new choice.
    f->SelEntry = nullptr;
    // SelEntry is read only after exec() has returned. It counts when the form was accepted and
    // the entry is in PreProcList at that moment; every other outcome, cancel included, leaves no
    // processor chosen.
    ChosenProc = f->exec() == QDialog::Accepted && PreProcList.contains(f->SelEntry) ? f->SelEntry : nullptr;
    PreProcName_Edit->setText(ChosenProc ? ChosenProc->sName : QStringLiteral("none"));
}

void TSetupMsgColl_Form::DelPreProc_TBClick()
{
    ChosenProc = nullptr;
    PreProcName_Edit->setText(QStringLiteral("none"));
}

qint32 TSetupMsgColl_Form::SelectedRack() const
{
    // The index is tested because the data of an empty selection would convert to 0, which is a
    // possible rack number.
    return Rack_ComboBox->currentIndex() < 0 ? -1 : Rack_ComboBox->currentData().toInt();
}

qint32 TSetupMsgColl_Form::SelectedClient(TZelRackClientType *Kind) const
{
    // Kind may be null when the caller needs just the slot. When it is given it is set on both
    // paths, so it never keeps an old value.
    if (Client_ComboBox->currentIndex() < 0) {
        if (Kind)
            *Kind = rctUnk;
        return -1;
    }
    const QList<QVariant> d = Client_ComboBox->currentData().toList();
    if (Kind)
        *Kind = TZelRackClientType(d.value(1).toInt());
    return d.value(0).toInt();
}

// ---- TSelMsg_Form -------------------------------------------------------------------------------

TSelMsg_Form::TSelMsg_Form(const QString &FileName, QWidget *parent) : QDialog(parent), m_fileName(FileName)
{
    setObjectName(QStringLiteral("SelMsg_Form"));
    setWindowTitle(QStringLiteral("Message Selection"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    AddMsg_TB = NewToolButton(this, "AddMsg_TB", QStringLiteral("Add"), QStringLiteral("Add Text"));
    Clear_TB = NewToolButton(this, "Clear_TB", QStringLiteral("Clear"), QStringLiteral("Clear"));
    DelMesg_TB = NewToolButton(this, "DelMesg_TB", QStringLiteral("Delete"), QStringLiteral("Delete Text"));
    bar->addWidget(AddMsg_TB);
    bar->addWidget(Clear_TB);
    bar->addWidget(DelMesg_TB);
    bar->addStretch(1);
    v->addLayout(bar);
    v->addWidget(new QLabel(QStringLiteral("Text"), this));
    SelMsg_ComboBox = new QComboBox(this);
    SelMsg_ComboBox->setObjectName(QStringLiteral("SelMsg_ComboBox"));
    SelMsg_ComboBox->setEditable(true);
    // Pressing Enter in the field would otherwise insert the text into the list. With NoInsert new
    // texts enter the history through the Add button alone.
    SelMsg_ComboBox->setInsertPolicy(QComboBox::NoInsert);
    v->addWidget(SelMsg_ComboBox);
    auto *opts = new QHBoxLayout;
    Name_RB = new QRadioButton(QStringLiteral("Name"), this);
    Name_RB->setObjectName(QStringLiteral("Name_RB"));
    Info_RB = new QRadioButton(QStringLiteral("Info"), this);
    Info_RB->setObjectName(QStringLiteral("Info_RB"));
    CaseSens_CB = new QCheckBox(QStringLiteral("case sensitive"), this);
    CaseSens_CB->setObjectName(QStringLiteral("CaseSens_CB"));
    opts->addWidget(Name_RB);
    opts->addWidget(Info_RB);
    opts->addStretch(1);
    opts->addWidget(CaseSens_CB);
    v->addLayout(opts);
    v->addStretch(1);
    v->addLayout(buttonRow(this, OK_Btn, Cancel_Btn, QStringLiteral("&Ok")));
    connect(OK_Btn, &QPushButton::clicked, this, [this] { OK_BtnClick(); });
    connect(AddMsg_TB, &QToolButton::clicked, this, [this] { AddMsg_TBClick(); });
    connect(DelMesg_TB, &QToolButton::clicked, this, [this] { DelMesg_TBClick(); });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { Clear_TBClick(); });
    resize(340, 170);
    // Fills only m_history; the combo box gets its items at the next showEvent.
    load();
}

void TSelMsg_Form::load()
{
    // Cleared first, so a missing or unreadable file leaves an empty history and not a stale one.
    m_history.clear();
    QFile f(m_fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QueueLog(QStringLiteral("read selection history failed: ") + f.errorString(), lvError);
        return;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString l = in.readLine();
        if (!l.isEmpty())
            m_history << l;
    }
    // The sort is case sensitive and by character code: b, A, b, a becomes A, a, b. Texts that
    // differ only in case are therefore separate entries.
    m_history.sort();
    m_history.removeDuplicates();
}

bool TSelMsg_Form::save()
{
    m_history.sort();
    m_history.removeDuplicates();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Leaving this
    // scope without a successful commit discards the temporary file.
    QSaveFile f(m_fileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&f);
        for (const QString &l : m_history)
            out << l << '\n';
        // The text stream has its own buffer. It must be flushed into the file before commit(), or
        // the last lines could be missing from what is put in place.
        out.flush();
        if (f.commit())
            return true;
    }
    QueueLog(QStringLiteral("write selection history failed: ") + f.errorString(), lvError);
    return false;
}

// Writes the history, reads it back and rebuilds the list. The typed text is saved first and
// restored last because clear() also empties the edit field, and OK_BtnClick reads that field
// after calling this.
void TSelMsg_Form::Refresh()
{
    const QString typed = SelMsg_ComboBox->currentText();
    // The file is reloaded only after a successful save. Otherwise the old file would overwrite
    // the changes still held in memory.
    if (save())
        load();
    SelMsg_ComboBox->clear();
    SelMsg_ComboBox->addItems(m_history);
    SelMsg_ComboBox->setCurrentText(typed);
}

void TSelMsg_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    SelMsg_ComboBox->clear();
    SelMsg_ComboBox->addItems(m_history);
    // The last search text need not be in the history. In that case the index is -1, which empties
    // the field, and the text is then put in as free input.
    const int i = m_history.indexOf(RackSettings().SelMsgTxt);
    SelMsg_ComboBox->setCurrentIndex(i);
    if (i < 0)
        SelMsg_ComboBox->setCurrentText(RackSettings().SelMsgTxt);
    Info_RB->setChecked(RackSettings().SelMsgInfo);
    Name_RB->setChecked(!RackSettings().SelMsgInfo);
    CaseSens_CB->setChecked(RackSettings().SelMsgCase);
    centre(this);
}

void TSelMsg_Form::AddMsg_TBClick()
{
    const QString t = SelMsg_ComboBox->currentText();
    // An empty or already known text is not added, but Refresh still rewrites the file. The new
    // entry may go at the end here because save() sorts.
    if (!t.isEmpty() && !m_history.contains(t))
        m_history << t;
    Refresh();
}

void TSelMsg_Form::DelMesg_TBClick()
{
    const QString t = SelMsg_ComboBox->currentText();
    // A text that is not in the history just empties the field; neither the list nor the file is
    // touched.
    if (!m_history.contains(t)) {
        SelMsg_ComboBox->setCurrentText(QString());
        return;
    }
    m_history.removeAll(t);
    // The field is emptied before Refresh, which restores whatever text it finds there and would
    // otherwise bring the deleted one back.
    SelMsg_ComboBox->setCurrentText(QString());
    Refresh();
}

void TSelMsg_Form::Clear_TBClick()
{
    SelMsg_ComboBox->clear();
    m_history.clear();
    // No Refresh is needed, since the list and the field are already empty. Saving an empty
    // history leaves an empty file behind.
    save();
}

void TSelMsg_Form::OK_BtnClick()
{
    Refresh();
    RackSettings().SelMsgInfo = Info_RB->isChecked();
    RackSettings().SelMsgTxt = SelMsg_ComboBox->currentText();
    RackSettings().SelMsgCase = CaseSens_CB->isChecked();
    accept();
}

// ---- TSendOpt_Form ------------------------------------------------------------------------------

TSendOpt_Form::TSendOpt_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SendOpt_Form"));
    setWindowTitle(QStringLiteral("Setup Options"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    auto *send = new QGroupBox(QStringLiteral("Sending"), this);
    auto *sf = new QFormLayout(send);
    SendTimer_SpinEdit = spin(send, "SendTimer_SpinEdit", 10, 1000000, 10);
    SendTimer_SpinEdit->setSuffix(QStringLiteral(" msec"));
    // 0 is allowed here and stands for endless sending, as the label beside it shows.
    Cycles_SpinEdit = spin(send, "Cycles_SpinEdit", 0, 1000, 1);
    Endless_Label = new QLabel(QStringLiteral("endless"), send);
    Endless_Label->setObjectName(QStringLiteral("Endless_Label"));
    auto *cyc = new QHBoxLayout;
    cyc->addWidget(Cycles_SpinEdit);
    cyc->addWidget(Endless_Label);
    cyc->addStretch(1);
    sf->addRow(QStringLiteral("Default Send Timer"), SendTimer_SpinEdit);
    sf->addRow(QStringLiteral("Cycles"), cyc);
    v->addWidget(send);
    auto *imp = new QGroupBox(QStringLiteral("Import"), this);
    auto *imf = new QFormLayout(imp);
    // A stored limit outside 100 to 100000 is clamped when loaded: 50 appears as 100, and OK
    // stores 100.
    MaxMessages_SpinEdit = spin(imp, "MaxMessages_SpinEdit", 100, 100000, 100);
    imf->addRow(QStringLiteral("max. No. of Messages"), MaxMessages_SpinEdit);
    v->addWidget(imp);
    v->addStretch(1);
    v->addLayout(buttonRow(this, OK_Btn, Cancel_Btn, QStringLiteral("&Ok")));
    connect(OK_Btn, &QPushButton::clicked, this, [this] { OK_BtnClick(); });
    connect(Cycles_SpinEdit, &QSpinBox::valueChanged, this, [this] { UpdateEndless(); });
    resize(320, 200);
}

void TSendOpt_Form::UpdateEndless()
{
    Endless_Label->setVisible(Cycles_SpinEdit->value() == 0);
}

void TSendOpt_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // OK_BtnClick tests the same pointer again to decide where to write, so Rack must not change,
    // and must stay valid, while the dialog is open.
    if (Rack) {
        SendTimer_SpinEdit->setValue(Rack->SendTime);
        Cycles_SpinEdit->setValue(Rack->SendCycles);
        MaxMessages_SpinEdit->setValue(Rack->SendMaxMsg);
    } else {
        SendTimer_SpinEdit->setValue(RackSettings().SendTimer);
        Cycles_SpinEdit->setValue(RackSettings().SendCycles);
        MaxMessages_SpinEdit->setValue(RackSettings().SendMaxMsg);
    }
    // setValue emits valueChanged only for a different value. If the box already holds the stored
    // count the connected slot does not run, so the label is updated directly.
    UpdateEndless();
    centre(this);
}

void TSendOpt_Form::OK_BtnClick()
{
    // The values need no check of their own, because the spin boxes keep them within their ranges.
    if (Rack) {
        Rack->SendTime = SendTimer_SpinEdit->value();
        Rack->SendCycles = Cycles_SpinEdit->value();
        Rack->SendMaxMsg = MaxMessages_SpinEdit->value();
    } else {
        RackSettings().SendTimer = SendTimer_SpinEdit->value();
        RackSettings().SendCycles = Cycles_SpinEdit->value();
        RackSettings().SendMaxMsg = MaxMessages_SpinEdit->value();
    }
    accept();
}
