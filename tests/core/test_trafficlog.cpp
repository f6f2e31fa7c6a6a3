// The data text of the traffic log lines: only what a line keeps is formatted.
#include "core/trafficlog.h"

#include <QByteArray>
#include <utility>
#include <gtest/gtest.h>

// The tests pin how a traffic line turns raw bytes into hex digits and readable text, and where it
// cuts them. The first two give the hex formatter a character limit. The third builds entries that
// hold raw data and compares their whole text, UTF-8 bytes and shortened start with a line put
// together by hand. The last sends entries through the global log queue, so it first resets the
// shared properties and empties the queue.
TEST(TrafficLog, HexTextKeepsWhatALineShows)
{
    const QByteArray abc("ABC");
    struct Case {
        const char *what;
        QByteArray data;
        qint32 maxChars;
        QString want;
    };
    // The limit counts hex digits, not bytes, and an odd limit rounds up to a whole byte: 3 keeps
    // 41 and 42, four digits. The dots come on top of the limit and appear only when bytes were
    // left out, so empty data gives no dots even though a limit of 0 does.
    const Case cases[] = {
        {"fits exactly", abc, 6, "414243"},        {"fits with room", abc, 1000, "414243"},
        {"cut to whole bytes", abc, 4, "4142..."}, {"odd length rounds up", abc, 3, "4142..."},
        {"one character", abc, 1, "41..."},        {"nothing kept", abc, 0, "..."},
        {"negative length", abc, -5, "..."},       {"no data", QByteArray(), 10, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrafficLogHex(c.data.constData(), qint32(c.data.size()), c.maxChars), c.want) << c.what;
    // A null pointer gives empty text despite the claimed size of 5.
    EXPECT_EQ(TrafficLogHex(nullptr, 5, 10), QString());
}

TEST(TrafficLog, LargeChunkCostsOnlyItsLine)
{
    const QByteArray big(64 * 1024 * 1024, '\xA5');
    const QString hex = TrafficLogHex(big.constData(), qint32(big.size()), 1000);
    // 1000 digits show 500 of the 67,108,864 bytes; the three dots make 1003.
    EXPECT_EQ(hex.size(), 1003);
    EXPECT_TRUE(hex.startsWith("A5A5A5"));
    EXPECT_TRUE(hex.endsWith("A5..."));
}

// A traffic entry carries its data raw; every form made from it (the whole text, the file's
// UTF-8 bytes, the start the list keeps) is the one of the plain text line.
TEST(TrafficLog, RawEntryGivesThePlainLine)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 100000; ++i) {
        // The fixed seed and the wrap at 32 bits give the same bytes on every run, so a failure
        // can be repeated.
        x = x * 1103515245u + 12345u;
        noise += char(x >> 24);
    }
    struct Case {
        const char *what;
        QByteArray data;
        QString text; // the data as text; empty: not checked by itself
    };
    // Control characters and 7F become dots, and a byte order mark is dropped only at the start.
    // One invalid sequence turns the whole block into Latin-1, even after a clean ASCII beginning.
    const Case cases[] = {
        {"no data", QByteArray(), QString()},
        {"ASCII with line ends", QByteArray("ab\r\ncd\x7F"), QStringLiteral("ab..cd.")},
        {"valid UTF-8", QByteArray("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\t"),
         QString::fromUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.")},
        {"byte order mark", QByteArray("\xEF\xBB\xBFx\xEF\xBB\xBF"), QString::fromUtf8("x\xEF\xBB\xBF")},
        {"invalid UTF-8 as Latin-1", QByteArray("A\xFF\x80\x01"), QString::fromLatin1("A\xFF\x80.")},
        {"every byte", all, QString()},
        {"noise", noise, QString()},
        {"long text", QByteArray(5000, 'z'), QString(5000, QLatin1Char('z'))},
        {"ASCII, then UTF-8", QByteArray("ab\ncd\xC3\xA9"), QString::fromUtf8("ab.cd\xC3\xA9")},
        {"ASCII, then invalid UTF-8", QByteArray("ab\ncd\xC3"), QString::fromLatin1("ab.cd\xC3")},
    };
    const QString head = QStringLiteral("[3]-127.0.0.1.4000 rcvd: [n]");
    for (const Case &c : cases) {
        for (const auto &[hex, text] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}}) {
            TLogListEntry e{head, lvInfo, true, QDateTime()};
            e.Data = c.data;
            e.DataHex = hex;
            e.DataText = text;
            // The separating space is added even when the data is empty, so such a line ends in a
            // space.
            QString want = head;
            if (hex) {
                want += QLatin1Char(' ');
                AppendTrafficHex(want, c.data);
            }
            if (text) {
                want += QLatin1Char(' ');
                AppendTrafficText(want, c.data);
            }
            const QString whole = LogEntryText(e);
            EXPECT_EQ(whole, want) << c.what;
            if (!c.text.isEmpty() && text && !hex) {
                EXPECT_EQ(whole, head + QLatin1Char(' ') + c.text) << c.what;
            }
            // Qt's own hex conversion serves as a second reference, independent of the append
            // helper used for the expected line.
            if (hex && !text) {
                EXPECT_EQ(whole, head + QLatin1Char(' ') + QString::fromLatin1(c.data.toHex().toUpper())) << c.what;
            }
            // The function appends only what follows the head, so the buffer must already hold the
            // head.
            QByteArray bytes = head.toUtf8();
            TrafficLogAppendUtf8(bytes, e);
            EXPECT_EQ(bytes, whole.toUtf8()) << c.what << " " << hex << text;
            // The lengths fall inside the head, at its end, after the space, on the first data
            // character and around the full length, where an off-by-one would show.
            for (qsizetype k : {qsizetype(0), qsizetype(1), qsizetype(5), head.size(), head.size() + 1, head.size() + 2,
                                qsizetype(999), qsizetype(2048), whole.size() - 1, whole.size(), whole.size() + 1}) {
                if (k < 0)
                    continue;
                bool cut = false;
                EXPECT_EQ(TrafficLogTextStart(e, k, &cut), whole.left(k)) << c.what << " " << k;
                // A limit equal to the full length cuts nothing, so the flag must stay false
                // there.
                EXPECT_EQ(cut, whole.size() > k) << c.what << " " << k;
            }
        }
    }
}

// Queued with its data raw, taken out whole by the plain consumer.
TEST(TrafficLog, QueuedRawTakenWhole)
{
    const TLogProperties saved = LogProps;
    LogProps = TLogProperties();
    ClearLogQueue();
    QueueTrafficLog(QStringLiteral("rcvd: [2]"), QByteArray("\x01Z"), true, true, lvInfo);
    QueueTrafficLog(QStringLiteral("rcvd: [0]"), QByteArray(), false, false, lvInfo);
    QueueTrafficLog(QStringLiteral("rcvd: [1]"), QByteArray("x"), true, false, lvDebug); // above the threshold
    // Text counts two bytes per character and raw data one per byte: 18 + 2 + 18 = 38. The debug
    // entry adds nothing, as it was never queued.
    EXPECT_EQ(LogQueueBytes(), (9 * 2 + 2) + 9 * 2);
    const QList<TLogListEntry> got = TakeLogEntries();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].Text, QStringLiteral("rcvd: [2] 015A .Z"));
    // Taking the entry has written its data into the text, so it no longer counts as traffic.
    EXPECT_FALSE(got[0].IsTraffic());
    // With both forms switched off, no space follows the head.
    EXPECT_EQ(got[1].Text, QStringLiteral("rcvd: [0]"));
    LogProps = saved;
}
