// The wait form: modes, progress messages with the 500 ms repaint throttle, and the covered
// window disabled while shown and enabled again after closing.
#include "core/ui/frm_wait.h"
#include "core/progprofile.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives one TWait_Form with a clock set by hand and a plain widget as the window it covers. SetUp
// wires both into the form; a test then sets Mode, shows the form, moves tick and calls
// progress(), which posts the message and delivers it at once. The checks after show() and close()
// follow the covered widget from disabled back to enabled.
class WaitForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramProfile(profiles::Server());
        // Reads the member at call time, so a test moves the form's clock just by changing tick.
        form.Tick = [this] { return tick; };
        form.Control = &covered;
        covered.resize(400, 300);
        covered.show();
    }
    void progress(int value)
    {
        // MsgWait comes from the active profile, so SetProgramProfile must have run. PostMessage
        // only queues; sendPostedEvents then delivers without an event loop.
        ASSERT_TRUE(PostMessage(form.Handle(), ProgramProfile().MsgWait, value, 0));
        QCoreApplication::sendPostedEvents(&form);
    }
    quint64 tick = 1000;
    QWidget covered;
    // Declared last and so destroyed first, while tick and covered, which it refers to, still
    // exist.
    TWait_Form form;
};

TEST_F(WaitForm, ProgressRepaintsAtMostEvery500ms)
{
    form.Mode = 0;
    form.show();
    EXPECT_FALSE(covered.isEnabled());
    EXPECT_TRUE(form.Wait_Gauge->isVisible());
    EXPECT_EQ(form.Info_Label->text(), "... please wait ...");
    EXPECT_EQ(form.Wait_Gauge->value(), 0);
    EXPECT_EQ(form.size(), QSize(270, 81));

    tick += 600;
    progress(10);
    EXPECT_EQ(form.RepaintCount, 1);
    EXPECT_EQ(form.Wait_Gauge->value(), 10);
    tick += 100;
    progress(20);
    EXPECT_EQ(form.RepaintCount, 1); // only the gauge moves
    EXPECT_EQ(form.Wait_Gauge->value(), 20);
    tick += 400; // 500 ms after the last repaint
    progress(30);
    EXPECT_EQ(form.RepaintCount, 1); // exactly 500 ms is not more than 500 ms
    // The last repaint was at 1600; 2100 is 500 later and too early, 2101 is 501 later and
    // repaints.
    tick += 1;
    progress(40);
    EXPECT_EQ(form.RepaintCount, 2);
    form.close();
    EXPECT_TRUE(covered.isEnabled());
}

TEST_F(WaitForm, ModesChooseTextAndGauge)
{
    struct Case {
        qint32 mode;
        bool gauge, label;
        QString text;
        int top;
    };
    for (const Case &c :
         {Case{1, false, true, "... please wait ...", 32}, Case{2, false, true, "... Get Current Output Level ...", 32},
          Case{7, false, false, "", 16}}) {
        form.Mode = c.mode;
        form.show();
        EXPECT_FALSE(covered.isEnabled()) << c.mode;
        EXPECT_EQ(form.Wait_Gauge->isVisible(), c.gauge) << c.mode;
        EXPECT_EQ(form.Info_Label->isVisible(), c.label) << c.mode;
        if (c.label) {
            EXPECT_EQ(form.Info_Label->text(), c.text);
            EXPECT_EQ(form.Info_Label->y(), c.top);
        }
        const int before = form.Wait_Gauge->value();
        // Makes a repaint due, so an unmoved gauge cannot be put down to the throttle.
        tick += 1000;
        progress(55);
        EXPECT_EQ(form.Wait_Gauge->value(), before) << c.mode; // hidden gauge: nothing moves
        form.close();
        EXPECT_TRUE(covered.isEnabled()) << c.mode;
    }
}

// The form stays up, and enabled, until its owner closes it: with and without a parent.
TEST_F(WaitForm, StaysUpAndEnabledUntilItsOwnerClosesIt)
{
    QWidget main;
    main.resize(500, 400);
    main.show();
    TWait_Form child(&main);
    child.Control = &main;
    child.Tick = [this] { return tick; };
    for (TWait_Form *f : {&form, &child}) {
        QWidget *cover = f->Control;
        f->Mode = 0;
        f->show();
        EXPECT_FALSE(cover->isEnabled());
        // Disabling a QWidget implicitly disables its children, and child has main as both parent
        // and Control, so it must stay enabled despite that.
        EXPECT_TRUE(f->isEnabled());
        EXPECT_TRUE(f->Wait_Gauge->isEnabled());
        QTest::keyClick(f, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->isVisible());
        EXPECT_FALSE(cover->isEnabled());
        f->close();
        EXPECT_FALSE(f->isVisible());
        EXPECT_TRUE(cover->isEnabled());
    }
}

} // namespace
