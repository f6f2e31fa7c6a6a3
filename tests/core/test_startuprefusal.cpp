// The start-up refusal routine on the offscreen platform of the tests: the text goes to
// standard error (a CR LF as a line feed) and no message box is shown, so nothing waits for an
// answer nobody can give.
#include "core/ui/startuprefusal.h"

#include "controls/OwnMsgDlg.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>

TEST(StartupRefusal, OffscreenPrintsTheTextAndShowsNoBox)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(MessageBoxAnswerable());
    int boxes = 0;
    TMsgDlg::SetAnswerHook([&boxes](TMsgDlg &) {
        ++boxes;
        return 1;
    });
    testing::internal::CaptureStderr();
    ShowStartupRefusal(QStringLiteral("Zel-Client could not be started - too many instances!\r\nNote: max. 10000 "
                                      "instances allowed"),
                       QStringLiteral("Zel-Client"));
    ShowStartupRefusal(QStringLiteral("Zel-Message-Library is already running!"), QStringLiteral("Zel-MsgLib"));
    const std::string err = testing::internal::GetCapturedStderr();
    TMsgDlg::SetAnswerHook(nullptr);
    EXPECT_EQ(err, "Zel-Client could not be started - too many instances!\nNote: max. 10000 instances allowed\n"
                   "Zel-Message-Library is already running!\n");
    EXPECT_EQ(boxes, 0);
}
