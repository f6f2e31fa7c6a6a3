// The rack program's windows as drawn at their default size: every tool-bar caption of the main
// window fits its button and no button covers another; the rack window shows its caption and
// every button of its top panel readable, inside the panel and apart; the empty window says what
// comes first; the rack tree's tool bar, the client dialog, the sequence window, the
// single-message window and the connections window show every control and caption whole and
// inside their panels. ZEL_PAGE_SNAPSHOTS=<dir> keeps the pictures.
#include "controls/CanvasPanelEx.h"
#include "controls/OwnMsgDlg.h"
#include "rack/cl_ZelRackClient.h"
#include "engine/ui/fr_singlemsg.h"
#include "rack/frm_zelrack.h"
#include "tests/rack/racktest.h"
#include "engine/ui/frm_clientconn.h"
#include "rack/frm_singlemsg_rack.h"
#include "rack/frm_msgsend.h"
#include "rack/frm_setmsg.h"
#include "engine/ui/fr_preproc.h"
#include "rack/frm_clientsetup.h"
#include "rack/fr_treerack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeView>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Every shown control below Panel (labels, buttons, fields, boxes), also those inside frames
// of their own, lies wholly inside Panel as drawn: nothing is cut by the panel's edge.
void expectAllInside(QWidget *Top, QWidget *Panel)
{
    SCOPED_TRACE(qPrintable(Panel->objectName()));
    const QRect area = Panel->rect();
    // The search is recursive by default, so controls at any depth are found, not just direct
    // children.
    for (QWidget *w : Panel->findChildren<QWidget *>()) {
        // Visibility is judged relative to Top, so a control inside a hidden frame or on a tab
        // page that is not showing is skipped. A test that needs a certain control present must
        // check that itself. Plain container widgets are left out by the casts.
        if (!w->isVisibleTo(Top) ||
            !(qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
              qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w)))
            continue;
        // A widget's own position is relative to its direct parent. Mapping it to Panel makes the
        // comparison right for controls nested in inner frames.
        const QRect r(w->mapTo(Panel, QPoint(0, 0)), w->size());
        EXPECT_TRUE(area.contains(r)) << qPrintable(w->objectName()) << " " << qPrintable(w->metaObject()->className())
                                      << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                      << " in " << area.width() << "x" << area.height();
    }
}

// The widgets must lie inside Area (in Parent's coordinates) and must not overlap.
void expectApartAndInside(const QList<QWidget *> &Parts, const QRect &Area)
{
    // geometry() is relative to the direct parent, so the parts must be siblings and Area must be
    // in that parent's coordinates. Parts that merely touch pass: one at x 0 with width 10 covers
    // 0 to 9 and does not intersect a neighbour at x 10.
    for (int i = 0; i < Parts.size(); ++i) {
        EXPECT_TRUE(Area.contains(Parts[i]->geometry()))
            << qPrintable(Parts[i]->objectName()) << " at " << Parts[i]->x() << "," << Parts[i]->y() << " "
            << Parts[i]->width() << "x" << Parts[i]->height();
        // Starting at i + 1 compares each pair once and never a part with itself.
        for (int j = i + 1; j < Parts.size(); ++j)
            EXPECT_FALSE(Parts[i]->geometry().intersects(Parts[j]->geometry()))
                << qPrintable(Parts[i]->objectName()) << " and " << qPrintable(Parts[j]->objectName());
    }
}

// Tests build the main window as a local and get a filled rack from showRack(). The window is
// destroyed before TearDown runs, so the frame pointer kept here must not be used there.
class RackLook : public ::testing::Test {
protected:
    void SetUp() override { RackConfigDir() = m_home.path() + QStringLiteral("/"); }
    void TearDown() override { RackConfigDir().clear(); }
    // The main window shown at its default size with one rack of two clients and a server.
    void showRack(TZelRack_MainForm &Form)
    {
        Form.show();
        ASSERT_TRUE(zeltest::waitFor([&] { return Form.isVisible() && Form.width() > 0; }));
        // The answer is set up before the click, because the rack is looked up right after it and
        // the dialog must have been accepted by then.
        racktest::answerDialog<TNewRackInstance_Form>([](TNewRackInstance_Form *d) { d->accept(); });
        Form.AddRack_TB->click();
        m_rack = Form.FindRackByTab(0);
        // This ASSERT leaves only the helper, not the calling test.
        ASSERT_NE(m_rack, nullptr);
        m_tree = Form.TreeFrame(m_rack->Number);
        // Two clients and one server are added in that order, so the rack's Clients hold the
        // clients at 0 and 1 and the server at 2. Later tests rely on these positions.
        m_tree->AddClients(2, 1, protUdp);
        // Pending layout and paint events are handled first; without this the geometry measured
        // next could still be that of an unfinished layout.
        QCoreApplication::processEvents();
    }
    zeltest::TempHome m_home;
    PZelRackListEntry m_rack = nullptr;
    TTreeRack_Frame *m_tree = nullptr;
};

} // namespace

TEST_F(RackLook, MainToolBarCaptionsFitAtTheDefaultSize)
{
    TZelRack_MainForm form;
    form.show();
    ASSERT_TRUE(zeltest::waitFor([&] { return form.isVisible() && form.width() > 0; }));
    QCoreApplication::processEvents();
    // The exact size is checked first, since captions that fit a larger window would say nothing
    // about the default one.
    EXPECT_EQ(form.size(), QSize(600, 500));
    zeltest::snapshotLook(&form, "zelrack", "main");
    QList<QWidget *> buttons;
    for (QToolButton *b : form.Top_Panel->findChildren<QToolButton *>()) {
        if (!b->isVisibleTo(&form))
            continue;
        SCOPED_TRACE(b->objectName().toStdString());
        buttons << b;
        // Widths are measured with the button's own font, so the check follows the font in use
        // instead of assuming a pixel size.
        const QFontMetrics fm(b->font());
        // The caption's own width inside the button's frame.
        EXPECT_GE(b->width(), fm.horizontalAdvance(b->text()) + 8) << qPrintable(b->text());
        EXPECT_GE(b->height(), fm.height() + 4);
        // A button whose window comes later is drawn disabled, greyed on purpose.
        if (b->isEnabled())
            EXPECT_GE(zeltest::textContrast(&form, b, [&, t = b->text()](bool on) { b->setText(on ? t : QString()); }),
                      3.0)
                << qPrintable(b->text());
    }
    // The fixed count keeps the loop from passing with nothing to check, for example if the
    // buttons were hidden. A button added to or removed from this bar has to be counted here.
    EXPECT_EQ(buttons.size(), 11);
    expectApartAndInside(buttons, form.Top_Panel->rect());
}

TEST_F(RackLook, RackWindowShowsItsCaptionAndButtonsReadable)
{
    // The form is given this entry's address, so the entry is declared first and is therefore
    // destroyed after the form.
    TZelRackListEntry rack;
    rack.Number = 7;
    TRack_Form f(&rack);
    f.show();
    ASSERT_TRUE(zeltest::waitFor([&] { return f.isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.size(), QSize(400, 300));
    zeltest::snapshotLook(&f, "zelrack", "rackwindow");
    TCanvasPanelEx *top = f.Top_Panel;
    // The caption is copied before the contrast check, whose callback blanks it and needs the text
    // to put it back.
    const QString caption = top->Caption();
    EXPECT_EQ(caption, "Server");
    // The callback switches the caption on and off, which lets the text be told apart from its
    // background in what is drawn. The lowest contrast accepted is 3.0.
    EXPECT_GE(zeltest::textContrast(&f, top, [&](bool on) { top->SetCaption(on ? caption : QString()); }), 3.0);
    QList<QWidget *> parts;
    for (TCanvasPanelEx *b : {f.MountAll_TB, f.DemountAll_TB, f.Config_TB, f.Help_TB, f.Min_TB, f.Exit_TB}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_TRUE(b->isVisibleTo(&f));
        parts << b;
        const QString text = b->Caption();
        // An empty caption would pass the width check with any button, so it stops the test here.
        ASSERT_FALSE(text.isEmpty());
        EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(text) + 4) << qPrintable(text);
        EXPECT_GE(zeltest::textContrast(&f, b, [&](bool on) { b->SetCaption(on ? text : QString()); }), 3.0)
            << qPrintable(text);
    }
    expectApartAndInside(parts, top->rect());
    // The panel's caption stays clear of the buttons on both sides.
    const int captionWidth = QFontMetrics(top->font()).horizontalAdvance(caption);
    // The area is worked out for a caption centred in the panel: with a panel 400 wide and a
    // caption 40 wide it starts at (400 - 40) / 2 = 180. It takes the full height, so a button
    // above or below the text would count as overlapping too.
    const QRect captionArea((top->width() - captionWidth) / 2, 0, captionWidth, top->height());
    for (QWidget *b : parts)
        EXPECT_FALSE(b->geometry().intersects(captionArea)) << qPrintable(b->objectName());
}

// Follows the hint through a whole cycle: shown with no rack, gone once a rack is added, and back
// after the last one is deleted.
TEST_F(RackLook, AnEmptyRackWindowSaysThatAddRackComesFirst)
{
    TZelRack_MainForm form;
    form.show();
    ASSERT_TRUE(zeltest::waitFor([&] { return form.isVisible() && form.width() > 0; }));
    QCoreApplication::processEvents();
    zeltest::snapshotLook(&form, "zelrack", "empty");
    ASSERT_TRUE(form.Empty_Label->isVisibleTo(&form));
    EXPECT_TRUE(form.Empty_Label->text().contains("\"Add Rack\" comes first"));
    zeltest::checkPanelLook(&form, form.Rack_PageControl);
    expectAllInside(&form, form.Rack_PageControl);
    racktest::answerDialog<TNewRackInstance_Form>([](TNewRackInstance_Form *d) { d->accept(); });
    form.AddRack_TB->click();
    EXPECT_FALSE(form.Empty_Label->isVisibleTo(&form));
    // Deleting asks a question, and the hook answers it with 1 so that no message box waits for a
    // user. The hook is static, so it is taken out right after the click and cannot answer dialogs
    // of other tests.
    TMsgDlg::SetAnswerHook([](TMsgDlg &) { return 1; });
    form.DelRack_TB->click();
    TMsgDlg::SetAnswerHook(nullptr);
    // With no page left the deletion has really happened, so the label's return below is not due
    // to a cancelled question.
    EXPECT_EQ(form.Rack_PageControl->count(), 0);
    EXPECT_TRUE(form.Empty_Label->isVisibleTo(&form));
}

TEST_F(RackLook, TreeFrameToolBarIsWhollyReachableAtTheDefaultSize)
{
    TZelRack_MainForm form;
    showRack(form);
    EXPECT_EQ(form.size(), QSize(600, 500));
    zeltest::snapshotLook(&form, "zelrack", "tree");
    zeltest::checkPanelLook(&form, m_tree->Top_Panel);
    expectAllInside(&form, m_tree->Top_Panel);
    // The panel itself lies inside the window.
    const QRect panel(m_tree->Top_Panel->mapTo(&form, QPoint(0, 0)), m_tree->Top_Panel->size());
    // The check above covers controls within the panel. A panel that itself ran past the window's
    // edge would still pass it, with its last buttons out of reach.
    EXPECT_TRUE(form.rect().contains(panel));
    // Hidden controls are skipped by expectAllInside(), so a button that vanished would go
    // unnoticed without this line.
    EXPECT_TRUE(m_tree->Reset_TB->isVisibleTo(&form));
    zeltest::checkPanelLook(&form, m_tree->StatusBar1);
}

TEST_F(RackLook, ClientDialogShowsItsAddressBoxesWhole)
{
    TZelRack_MainForm form;
    showRack(form);
    TZelRackClientSettings_Form *d = form.ClientSettingsForm();
    // The connection box to check depends on the protocol, so each case brings its own group along
    // with the client and protocol.
    struct Case {
        const char *name;
        qint32 client; // position in the rack
        TIpProtocol prot;
        QWidget *group;
    };
    // Position 2 is the server made by showRack(). The last case switches client 1, created as
    // UDP, to IPC.
    const Case cases[] = {{"udp client", 0, protUdp, d->ConnParam_GB},
                          {"udp server", 2, protUdp, d->ConnParam_GB},
                          {"ipc", 1, protIpc, d->Ipc_GB}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The dialog is given its client, protocol and rack before FormShow() is called, so that
        // the call finds the data of this case and not of the one before.
        d->Slot = m_rack->Rack->Clients[size_t(k.client)].get();
        d->Slot->Client->SetProtocol(k.prot);
        d->Rack = m_rack;
        d->FormShow();
        d->show();
        QCoreApplication::processEvents();
        // The std::string makes this a comparison of text; two plain character pointers would be
        // compared by address. Both UDP cases use the same picture name.
        zeltest::snapshotLook(d, "zelrack", k.name == std::string("ipc") ? "clientdialog_ipc" : "clientdialog");
        EXPECT_EQ(d->width(), 640);
        zeltest::checkPanelLook(d, k.group);
        // The casts give the list one element type, as the boxes are declared with more specific
        // classes than k.group.
        for (QWidget *g : {static_cast<QWidget *>(d->App_GB), k.group, static_cast<QWidget *>(d->Options_GB)})
            expectAllInside(d, g);
        expectAllInside(d, d);
        d->hide();
        // The slot belongs to the rack, so the dialog gives up its pointer once the case is done.
        d->Slot = nullptr;
    }
}

TEST_F(RackLook, SequenceWindowShowsEveryButtonTheRunTimeAndTheRowNumberWhole)
{
    TZelRack_MainForm form;
    showRack(form);
    TMsgSend_Form *seq = form.MainSendForm();
    TIpMsg m;
    m.sName = QStringLiteral("m");
    m.sMsg = QStringLiteral("01");
    // The window takes its rows from this shared list, so the message must be in place before
    // FillTree(). One message gives the single row expected below.
    MainMsgList() = {m};
    seq->show();
    seq->FillTree();
    QCoreApplication::processEvents();
    EXPECT_EQ(seq->size(), QSize(500, 400));
    zeltest::snapshotLook(seq, "zelrack", "sequence");
    zeltest::checkPanelLook(seq, seq->Top_Panel);
    expectAllInside(seq, seq->Top_Panel);
    // Visibility is asserted separately because the layout check passes over hidden controls.
    EXPECT_TRUE(seq->MainWin_TB->isVisibleTo(seq));
    // The start and run time as a run shows it, with its "[hhh:mm:ss]" part.
    seq->TestTime_Label->setText(QStringLiteral("27.12.2026 15:33:12 [123:45:59]"));
    QCoreApplication::processEvents();
    zeltest::checkPanelLook(seq, seq->Status_Panel);
    expectAllInside(seq, seq->Status_Panel);
    // Row numbers have four digits.
    ASSERT_EQ(seq->RowCount(), 1);
    const QString number = seq->CellText(0, 0);
    EXPECT_EQ(number.size(), 4) << qPrintable(number);
    // The column is compared with the number's own text, so it must hold all four digits plus 8
    // pixels of cell margin.
    EXPECT_GE(seq->Msg_VST->columnWidth(0), seq->Msg_VST->fontMetrics().horizontalAdvance(number) + 8);
    // Its message dialog shows the processor bar with "none" whole, in both modes.
    TSetupMsg_Form *dlg = form.SeqDialogs().SetupMsg;
    // The dialog gets the address of a local copy, which keeps the message in the main list out of
    // its reach. That pointer has to be cleared before the copy goes out of scope.
    TIpMsg edited = m;
    dlg->Msg = &edited;
    for (bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "message");
        dlg->SetImportMode(import);
        dlg->show();
        QCoreApplication::processEvents();
        zeltest::snapshotLook(dlg, "zelrack", import ? "setupmsg_import" : "setupmsg");
        // Each mode has its own processor bar, so the one belonging to the current mode is
        // examined.
        TPreProcessor_Frame *bar = import ? dlg->ImportProc_Frame : dlg->MsgProc_Frame;
        zeltest::checkPanelLook(dlg, bar);
        expectAllInside(dlg, bar);
        auto *proc = bar->findChild<QLabel *>(QStringLiteral("Proc_Panel"));
        ASSERT_NE(proc, nullptr);
        EXPECT_EQ(proc->text(), "none");
        // contentsRect() leaves out the label's frame and margins. The full width could look
        // sufficient while the text is still cut.
        EXPECT_GE(proc->contentsRect().width(), proc->fontMetrics().horizontalAdvance(proc->text()));
        dlg->hide();
    }
    dlg->Msg = nullptr;
    // The dialog that sets values on many messages shows its processor's "none" whole.
    TSetupMsgColl_Form *coll = form.SeqDialogs().SetupMsgColl;
    coll->show();
    QCoreApplication::processEvents();
    zeltest::snapshotLook(coll, "zelrack", "setupmsgcoll");
    expectAllInside(coll, coll);
    // The captions of the panels that are off (grey) stay readable.
    zeltest::checkPanelLook(coll, coll->Delay_Panel);
    // The captions are blanked and restored one button at a time, from a copy taken before the
    // measurement.
    for (QRadioButton *b : {coll->Hex_RB, coll->Ascii_RB}) {
        const QString text = b->text();
        EXPECT_GE(zeltest::textContrast(coll, b, [&](bool on) { b->setText(on ? text : QString()); }), 3.0)
            << qPrintable(text);
    }
    ASSERT_NE(coll->PreProcName_Edit, nullptr);
    EXPECT_EQ(coll->PreProcName_Edit->text(), "none");
    EXPECT_GE(coll->PreProcName_Edit->width(),
              coll->PreProcName_Edit->fontMetrics().horizontalAdvance(coll->PreProcName_Edit->text()) + 8);
    coll->hide();
    seq->close();
    // This fixture does not clear the main message list, so the test removes its own message to
    // keep it from showing up in later ones.
    MainMsgList().clear();
}

TEST_F(RackLook, SingleMessageWindowShowsTheProcessorBarWhole)
{
    TZelRack_MainForm form;
    showRack(form);
    // Windows of a rack are asked for by its Number, which is separate from the tab position used
    // to find the rack.
    TSingleMsg_Form *single = form.SingleMsgForm(m_rack->Number);
    single->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(single->size(), QSize(500, 300));
    zeltest::snapshotLook(single, "zelrack", "singlemsg");
    zeltest::checkPanelLook(single, single->Frame->Top_Panel);
    expectAllInside(single, single->Frame->Top_Panel);
    // The label is looked up by object name anywhere below the window. A renamed or missing one
    // gives null and ends the test before it is used.
    auto *proc = single->findChild<QLabel *>(QStringLiteral("Proc_Panel"));
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->text(), "none");
    EXPECT_GE(proc->contentsRect().width(), proc->fontMetrics().horizontalAdvance(proc->text()));
    single->close();
}

TEST_F(RackLook, ConnectionsWindowShowsEveryColumnAtItsDefaultWidth)
{
    TZelRack_MainForm form;
    showRack(form);
    // The server at position 2 is used, since this window lists the clients connected to it.
    form.ShowConnClients(m_rack, m_rack->Rack->Clients[2].get(), true);
    TConn_Form *c = form.ConnForm(m_rack->Number);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(zeltest::waitFor([&] { return c->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(c->width(), 500);
    zeltest::snapshotLook(c, "zelrack", "connections");
    QHeaderView *h = c->Client_VST->header();
    int last = 0;
    // The right edge is taken as the largest position plus size over all columns, so the result
    // holds even if the columns are shown in another order than their indexes.
    for (int i = 0; i < h->count(); ++i)
        last = qMax(last, h->sectionPosition(i) + h->sectionSize(i));
    // The viewport is the area left for the columns after frame and scroll bar, so a wider total
    // would need horizontal scrolling.
    EXPECT_LE(last, c->Client_VST->viewport()->width());
    // "last Data" holds a whole time stamp.
    int col = -1;
    // The column is found by its title, so the check does not depend on its index. If no title
    // matches, col stays -1 and the assertion below stops the test.
    for (int i = 0; i < h->count(); ++i)
        if (h->model()->headerData(i, Qt::Horizontal).toString() == QLatin1String("last Data"))
            col = i;
    ASSERT_GE(col, 0);
    EXPECT_GE(h->sectionSize(col),
              c->Client_VST->fontMetrics().horizontalAdvance(QStringLiteral("27.12.2026 15:33:12")) + 8);
    // The window is closed while the main form and its rack still exist, since both are locals
    // that go at the end of the test.
    c->close();
}
