// The data text of the traffic log lines: only what a line keeps is formatted.
#include "core/trafficlog.h"

#include <QByteArray>
#include <gtest/gtest.h>

TEST(TrafficLog, HexTextKeepsWhatALineShows)
{
    const QByteArray abc("ABC");
    struct Case {
        const char *what;
        QByteArray data;
        qint32 maxChars;
        QString want;
    };
    const Case cases[] = {
        {"fits exactly", abc, 6, "414243"},
        {"fits with room", abc, 1000, "414243"},
        {"cut to whole bytes", abc, 4, "4142..."},
        {"odd length rounds up", abc, 3, "4142..."},
        {"one character", abc, 1, "41..."},
        {"nothing kept", abc, 0, "..."},
        {"negative length", abc, -5, "..."},
        {"no data", QByteArray(), 10, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrafficLogHex(c.data.constData(), qint32(c.data.size()), c.maxChars), c.want) << c.what;
    EXPECT_EQ(TrafficLogHex(nullptr, 5, 10), QString());
}

TEST(TrafficLog, LargeChunkCostsOnlyItsLine)
{
    const QByteArray big(64 * 1024 * 1024, '\xA5');
    const QString hex = TrafficLogHex(big.constData(), qint32(big.size()), 1000);
    EXPECT_EQ(hex.size(), 1003);
    EXPECT_TRUE(hex.startsWith("A5A5A5"));
    EXPECT_TRUE(hex.endsWith("A5..."));
}
