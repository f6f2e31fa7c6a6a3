/*
 * Checks the message dialog TMsgDlg: how many buttons it builds, how it lays them out, and which
 * number ShowModal returns. The layout tests show the dialog without a modal loop and measure its
 * widgets. The result tests either install an answer hook, which replies in place of a user, or
 * run the real loop and act on the dialog from a timer. The hook is shared by all dialogs, so
 * HookGuard keeps one test's hook away from the next.
 */
#include "controls/OwnMsgDlg.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Clears the answer hook around a test.
struct HookGuard {
    // A hook left behind could refer to variables of a finished test, and would answer where the
    // modal loop is wanted. So it is cleared both before and after.
    HookGuard() { TMsgDlg::SetAnswerHook(nullptr); }
    ~HookGuard() { TMsgDlg::SetAnswerHook(nullptr); }
};

// Captions of the second and third button, and how many buttons result; the first is added by the
// caller.
struct ButtonSet {
    const char *b2, *b3;
    int count;
};

// Ordered by count, because the keyboard test picks a set with kSets[count - 1].
const ButtonSet kSets[] = {{"", "", 1}, {"No", "", 2}, {"No", "Cancel", 3}};

// Runs the dialog modally and lets act() work on it once it is shown.
int RunModal(TMsgDlg &d, const std::function<void(QDialog *)> &act)
{
    // The timer is set first because ShowModal blocks: the callback runs inside the loop that
    // ShowModal starts. act must end the dialog, otherwise RunModal does not return. Capturing by
    // reference works since both d and act outlive that loop.
    QTimer::singleShot(0, [&]() {
        zeltest::waitFor([&] { return d.Dlg->isVisible(); }, 10000);
        act(d.Dlg);
    });
    return d.ShowModal();
}

} // namespace

TEST(MsgDlg, ButtonCountFollowsTheTrimmedCaptions)
{
    struct Case {
        const char *b2, *b3;
        int count;
    };
    // An empty second caption ends the list, so "Cancel" in third place is ignored. Spaces, tabs
    // and line breaks alone count as empty.
    const Case cases[] = {{"", "Cancel", 1}, {"   ", "Cancel", 1}, {"\t\r\n", "", 1},
                          {"No", "", 2},     {"No", "  ", 2},      {" No ", "Cancel", 3}};
    for (const Case &c : cases) {
        // After the captions come the number of the default button and one glyph value for each of
        // the three buttons.
        TMsgDlg d(mtConfirmation, "Zel-Server", "Sure?", "Yes", c.b2, c.b3, 1, 0, 0, -1);
        EXPECT_EQ(d.ButtonCount(), c.count) << "'" << c.b2 << "' '" << c.b3 << "'";
        EXPECT_EQ(d.Btn2 != nullptr, c.count >= 2);
        EXPECT_EQ(d.Btn3 != nullptr, c.count == 3);
    }
}

TEST(MsgDlg, LayoutCaptionsAndWindow)
{
    for (const ButtonSet &s : kSets) {
        TMsgDlg d(mtConfirmation, "Zel-Server", "The selected Rule will be deleted! Are you sure?", "Yes", s.b2, s.b3,
                  1, 0, 0, -1);
        d.Dlg->show();
        const int n = s.count;
        // Buttons are 120 wide with 20 between them and at both ends: one needs 160, two need 300,
        // three need 440.
        const int required = (n + 1) * 20 + n * 120;
        EXPECT_GE(d.Dlg->width(), required);
        EXPECT_EQ(d.Dlg->windowTitle(), "Zel-Server");
        EXPECT_TRUE(d.Dlg->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(d.MessageText(), "The selected Rule will be deleted! Are you sure?");
        // The row of buttons is centred. At a width of 440 with three buttons, left is (440 - 40 -
        // 360) / 2 = 20, and each next button starts 140 further on.
        const int left = (d.Dlg->width() - (n - 1) * 20 - n * 120) / 2;
        for (int k = 1; k <= n; ++k) {
            QPushButton *b = d.Button(k);
            ASSERT_TRUE(b);
            EXPECT_EQ(b->size(), QSize(120, 35));
            EXPECT_EQ(b->mapTo(d.Dlg, QPoint(0, 0)).x(), left + (k - 1) * 140) << n << " button " << k;
        }
        EXPECT_EQ(d.Btn1->text(), "Yes");
        d.Dlg->hide();
    }
}

TEST(MsgDlg, LongMessageKeepsTheWideDialogAndCentresTheButtons)
{
    const QString msg = QString("Perhaps not a text-file - loading anyway? ").repeated(5);
    TMsgDlg d(mtConfirmation, "Zel-Server", msg, "Yes", "No", "", 1, 0, 0, -1);
    d.Dlg->show();
    // Two buttons need just 300, so a width above 440 shows that the message sets it.
    ASSERT_GT(d.Dlg->width(), 440);
    const int left = (d.Dlg->width() - 20 - 240) / 2;
    EXPECT_EQ(d.Btn1->mapTo(d.Dlg, QPoint(0, 0)).x(), left);
    EXPECT_EQ(d.Btn2->mapTo(d.Dlg, QPoint(0, 0)).x(), left + 140);
}

// A long text wraps within the screen instead of being cut at its edge or widening the dialog
// beyond it; a text taller than the screen scrolls. The message itself stays as given.
TEST(MsgDlg, LongTextWrapsWithinTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        QString msg;
        bool scrolls;
    };
    // The three texts strain different limits: ordinary wrapping, a word wider than the screen,
    // and more lines than fit its height. Just the last may bring up the scroll area.
    const Case cases[] = {
        {"many words", QString("The selected Rule will be deleted! Are you sure? ").repeated(20), false},
        {"one long word", "/home/user/" + QString("verylongdirectoryname").repeated(40) + "/file.log", false},
        {"many lines", QString("line of text\n").repeated(400), true},
    };
    for (const Case &c : cases) {
        TMsgDlg d(mtConfirmation, "Zel-Server", c.msg, "Yes", "No", "", 1, 0, 0, -1);
        d.Dlg->show();
        // Pending events are handled first so that the measured geometry is the settled one.
        QApplication::processEvents();
        EXPECT_LE(d.Dlg->frameGeometry().width(), screen.width()) << c.name;
        EXPECT_LE(d.Dlg->frameGeometry().height(), screen.height()) << c.name;
        EXPECT_TRUE(screen.contains(d.Dlg->geometry())) << c.name;
        // The label is looked up by object name, so "Message" and "MessageScroll" must keep their
        // names in the dialog.
        QLabel *text = d.Dlg->findChild<QLabel *>("Message");
        ASSERT_TRUE(text) << c.name;
        EXPECT_TRUE(text->wordWrap()) << c.name;
        // Every line of the label lies within the dialog's width.
        EXPECT_LE(text->mapTo(d.Dlg, QPoint(text->width(), 0)).x(), d.Dlg->width()) << c.name;
        // The label may be at most one pixel taller than its wrapped text needs, so no empty space
        // is left around it.
        EXPECT_GE(text->heightForWidth(text->width()), text->height() - 1) << c.name;
        EXPECT_EQ(d.Dlg->findChild<QWidget *>("MessageScroll") != nullptr, c.scrolls) << c.name;
        // A line that fits the screen is not wrapped, inside the scrolled area too.
        EXPECT_GE(text->width(), QFontMetrics(text->font()).horizontalAdvance("line of text")) << c.name;
        EXPECT_EQ(d.MessageText(), c.msg) << c.name;
        // The buttons are all on the dialog.
        EXPECT_LE(d.Btn2->mapTo(d.Dlg, QPoint(d.Btn2->width(), d.Btn2->height())).y(), d.Dlg->height()) << c.name;
        d.Dlg->hide();
    }
    // A short message keeps its compact dialog.
    TMsgDlg small(mtConfirmation, "Zel-Server", "Sure?", "Yes", "No", "", 1, 0, 0, -1);
    small.Dlg->show();
    EXPECT_LT(small.Dlg->width(), screen.width() / 2);
    // 300 is exactly what two buttons need: 3 * 20 + 2 * 120.
    EXPECT_GE(small.Dlg->width(), 300);
}

TEST(MsgDlg, GlyphMinusOneHidesThatButtonsSymbol)
{
    TMsgDlg d(mtConfirmation, "c", "m", "Yes", "No", "Cancel", 1, 0, -1, 0);
    EXPECT_FALSE(d.Btn1->icon().isNull());
    EXPECT_TRUE(d.Btn2->icon().isNull());
    EXPECT_FALSE(d.Btn3->icon().isNull());
}

// Each type shows its own symbol beside the message; a custom dialog shows none.
TEST(MsgDlg, EachTypeShowsItsSymbol)
{
    struct Case {
        TMsgDlgType type;
        QStyle::StandardPixmap symbol; // SP_CustomBase: none
    };
    for (const Case &c : {Case{mtWarning, QStyle::SP_MessageBoxWarning}, Case{mtError, QStyle::SP_MessageBoxCritical},
                          Case{mtInformation, QStyle::SP_MessageBoxInformation},
                          Case{mtConfirmation, QStyle::SP_MessageBoxQuestion}, Case{mtCustom, QStyle::SP_CustomBase}}) {
        TMsgDlg d(c.type, "c", "m", "OK", "", "", 1, 0, 0, 0);
        // The label is absent for mtCustom, not merely empty, which is why the loop skips the
        // comparison for it.
        QLabel *image = d.Dlg->findChild<QLabel *>("Image");
        ASSERT_EQ(image != nullptr, c.symbol != QStyle::SP_CustomBase) << c.type;
        if (!image)
            continue;
        QStyle *st = d.Dlg->style();
        // The expected picture comes from the dialog's own style at the style's own size, so the
        // test holds under any theme. It is compared as QImage because QPixmap offers no
        // comparison of contents.
        const int sz = st->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, d.Dlg);
        EXPECT_EQ(image->pixmap().toImage(), st->standardIcon(c.symbol, nullptr, d.Dlg).pixmap(sz, sz).toImage())
            << c.type;
    }
}

// Every button answers its own number; the second button of three never answers like the
// first. Closing the window answers the Cancel role.
TEST(MsgDlg, ResultsThroughTheAnswerHook)
{
    HookGuard g;
    for (const ButtonSet &s : kSets) {
        for (int press = 0; press <= s.count; ++press) {
            TMsgDlg d(mtConfirmation, "c", "m", "Yes", s.b2, s.b3, 1, 0, 0, -1);
            int asked = 0;
            // Set anew for each dialog, because the lambda refers to this round's d, asked and
            // press.
            TMsgDlg::SetAnswerHook([&](TMsgDlg &dlg) {
                ++asked;
                EXPECT_EQ(&dlg, &d);
                return press;
            });
            // 0 stands for closing without a button. The answer is then 3 with three buttons and
            // otherwise 2, even when the dialog has a single button.
            const int want = press == 0 ? (s.count == 3 ? 3 : 2) : press;
            EXPECT_EQ(d.ShowModal(), want) << s.count << " buttons, pressed " << press;
            EXPECT_EQ(asked, 1);
        }
    }
}

TEST(MsgDlg, ResultsOfTheModalLoopByMouseAndClose)
{
    HookGuard g;
    for (const ButtonSet &s : kSets) {
        for (int press = 1; press <= s.count; ++press) {
            TMsgDlg d(mtConfirmation, "c", "m", "Yes", s.b2, s.b3, 1, 0, 0, -1);
            const int r = RunModal(d, [&](QDialog *) { QTest::mouseClick(d.Button(press), Qt::LeftButton); });
            EXPECT_EQ(r, press) << s.count << " buttons";
        }
        TMsgDlg d(mtConfirmation, "c", "m", "Yes", s.b2, s.b3, 1, 0, 0, -1);
        // Closing the real window must agree with the hook's answer 0.
        EXPECT_EQ(RunModal(d, [](QDialog *dlg) { dlg->close(); }), s.count == 3 ? 3 : 2);
    }
}

TEST(MsgDlg, KeyboardDefaultFocusEscapeAndTabOrder)
{
    HookGuard g;
    struct Case {
        int count, defaultBtn;
        Qt::Key key;
        int want;
    };
    // Escape gives the last button's number, so with a single button it gives 1, while closing
    // that window gives 2. Default numbers without a button, such as 0, 4 or 3 of two, focus
    // nothing; Return then presses the second of three buttons or the first of two.
    const Case cases[] = {
        {1, 1, Qt::Key_Return, 1},
        {1, 1, Qt::Key_Escape, 1},
        {2, 1, Qt::Key_Return, 1},
        {2, 2, Qt::Key_Return, 2},
        {2, 1, Qt::Key_Escape, 2},
        {3, 1, Qt::Key_Return, 1},
        {3, 2, Qt::Key_Return, 2},
        {3, 3, Qt::Key_Return, 3},
        {3, 1, Qt::Key_Escape, 3},
        // no button focused by the show handler: Return presses the OK-role button
        {2, 0, Qt::Key_Return, 1},
        {3, 4, Qt::Key_Return, 2},
        {2, 3, Qt::Key_Escape, 2},
    };
    for (const Case &c : cases) {
        const ButtonSet &s = kSets[c.count - 1];
        TMsgDlg d(mtConfirmation, "c", "m", "Yes", s.b2, s.b3, c.defaultBtn, 0, 0, -1);
        bool focusOk = true;
        const int r = RunModal(d, [&](QDialog *dlg) {
            // Button gives null for a number that has no button, and that selects the looser focus
            // check below.
            QPushButton *want = d.Button(c.defaultBtn);
            if (want)
                focusOk = dlg->focusWidget() == want;
            else
                focusOk = !dlg->focusWidget() || !qobject_cast<QPushButton *>(dlg->focusWidget()) ||
                          dlg->focusWidget() == (c.count == 3 ? d.Btn2 : d.Btn1);
            // A focused button would take Return itself, so focus is moved to the dialog to test
            // its default button.
            if (!want && c.key == Qt::Key_Return)
                dlg->setFocus(); // nothing focused: Return goes to the dialog's default button
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg, c.key);
        });
        // The focus result is carried out of the callback and checked here, where the message can
        // name the case.
        EXPECT_TRUE(focusOk) << c.count << "/" << c.defaultBtn;
        EXPECT_EQ(r, c.want) << c.count << " buttons, default " << c.defaultBtn << " key " << int(c.key);
    }

    TMsgDlg d(mtConfirmation, "c", "m", "Yes", "No", "Cancel", 1, 0, 0, -1);
    std::vector<QWidget *> order;
    RunModal(d, [&](QDialog *dlg) {
        order.push_back(dlg->focusWidget());
        // Each Tab goes to the widget that holds the focus at that moment, so the list records the
        // real order of travel. The dialog is closed at the end to let RunModal return.
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab);
        order.push_back(dlg->focusWidget());
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab);
        order.push_back(dlg->focusWidget());
        dlg->close();
    });
    // Stops here if the callback did not finish, since the lines below index three entries.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], d.Btn1);
    EXPECT_EQ(order[1], d.Btn2);
    EXPECT_EQ(order[2], d.Btn3);
}

TEST(MsgDlg, MessageIsPlainText)
{
    TMsgDlg d(mtError, "Error", "<b>not bold</b>", "OK", "", "", 1, 0, 0, -1);
    // QLabel guesses the format by default and would turn the tags into bold text; the dialog must
    // show them as typed.
    EXPECT_EQ(d.MessageText(), "<b>not bold</b>");
    QLabel *text = d.Dlg->findChild<QLabel *>("Message");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.ButtonCount(), 1);
}
