// The rack program's windows as drawn at their default size: every tool-bar caption of the main
// window fits its button and no button covers another; the rack window shows its caption and
// every button of its top panel readable, inside the panel and apart. ZEL_PAGE_SNAPSHOTS=<dir>
// keeps the pictures.
#include "controls/CanvasPanelEx.h"
#include "rack/frm_zelrack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"
#include "tests/common/looktest.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The widgets must lie inside Area (in Parent's coordinates) and must not overlap.
void expectApartAndInside(const QList<QWidget *> &Parts, const QRect &Area)
{
    for (int i = 0; i < Parts.size(); ++i) {
        EXPECT_TRUE(Area.contains(Parts[i]->geometry()))
            << qPrintable(Parts[i]->objectName()) << " at " << Parts[i]->x() << "," << Parts[i]->y() << " "
            << Parts[i]->width() << "x" << Parts[i]->height();
        for (int j = i + 1; j < Parts.size(); ++j)
            EXPECT_FALSE(Parts[i]->geometry().intersects(Parts[j]->geometry()))
                << qPrintable(Parts[i]->objectName()) << " and " << qPrintable(Parts[j]->objectName());
    }
}

class RackLook : public ::testing::Test {
protected:
    void SetUp() override { RackConfigDir() = m_home.path() + QStringLiteral("/"); }
    void TearDown() override { RackConfigDir().clear(); }
    zeltest::TempHome m_home;
};

} // namespace

TEST_F(RackLook, MainToolBarCaptionsFitAtTheDefaultSize)
{
    TZelRack_MainForm form;
    form.show();
    ASSERT_TRUE(zeltest::waitFor([&] { return form.isVisible() && form.width() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), QSize(600, 500));
    zeltest::snapshotLook(&form, "zelrack", "main");
    QList<QWidget *> buttons;
    for (QToolButton *b : form.Top_Panel->findChildren<QToolButton *>()) {
        if (!b->isVisibleTo(&form))
            continue;
        SCOPED_TRACE(b->objectName().toStdString());
        buttons << b;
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
    EXPECT_EQ(buttons.size(), 11);
    expectApartAndInside(buttons, form.Top_Panel->rect());
}

TEST_F(RackLook, RackWindowShowsItsCaptionAndButtonsReadable)
{
    TZelRackListEntry rack;
    rack.Number = 7;
    TRack_Form f(&rack);
    f.show();
    ASSERT_TRUE(zeltest::waitFor([&] { return f.isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.size(), QSize(400, 300));
    zeltest::snapshotLook(&f, "zelrack", "rackwindow");
    TCanvasPanelEx *top = f.Top_Panel;
    const QString caption = top->Caption();
    EXPECT_EQ(caption, "Server");
    EXPECT_GE(zeltest::textContrast(&f, top, [&](bool on) { top->SetCaption(on ? caption : QString()); }), 3.0);
    QList<QWidget *> parts;
    for (TCanvasPanelEx *b : {f.MountAll_TB, f.DemountAll_TB, f.Config_TB, f.Help_TB, f.Min_TB, f.Exit_TB}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_TRUE(b->isVisibleTo(&f));
        parts << b;
        const QString text = b->Caption();
        ASSERT_FALSE(text.isEmpty());
        EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(text) + 4) << qPrintable(text);
        EXPECT_GE(zeltest::textContrast(&f, b, [&](bool on) { b->SetCaption(on ? text : QString()); }), 3.0)
            << qPrintable(text);
    }
    expectApartAndInside(parts, top->rect());
    // The panel's caption stays clear of the buttons on both sides.
    const int captionWidth = QFontMetrics(top->font()).horizontalAdvance(caption);
    const QRect captionArea((top->width() - captionWidth) / 2, 0, captionWidth, top->height());
    for (QWidget *b : parts)
        EXPECT_FALSE(b->geometry().intersects(captionArea)) << qPrintable(b->objectName());
}
