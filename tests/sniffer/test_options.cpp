// The sniffer's command line: "-name value", "--name=value", values that begin with a dash.
#include "sniffer/zelsniff.h"

#include <gtest/gtest.h>

TEST(SniffOptions, ValuesAndForms)
{
    const TZelSniff s({QStringLiteral("-f"), QStringLiteral("/etc/x.ini"), QStringLiteral("-ps"), QStringLiteral("-5"),
                       QStringLiteral("--pd=80"), QStringLiteral("-log"), QStringLiteral("--help"),
                       QStringLiteral("-is")});
    const struct {
        const char *name;
        bool has;
        const char *value;
    } cases[] = {
        {"f", true, "/etc/x.ini"}, {"ps", true, ""}, // "-5" begins with a dash: no value
        {"pd", true, "80"},        {"log", true, ""}, {"help", true, ""}, {"is", true, ""}, // last argument: no value
        {"p", false, ""}, // "-ps" and "--pd" are not "-p"
        {"id", false, ""},         {"h", false, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(s.HasOption(QString::fromLatin1(c.name)), c.has) << c.name;
        EXPECT_EQ(s.GetOptionValue(QString::fromLatin1(c.name)), QString::fromLatin1(c.value)) << c.name;
    }
}

TEST(SniffOptions, HexOfBytes)
{
    QByteArray out("x");
    AppendHex(out, "\x00\x1b\xff\x7f", 4);
    EXPECT_EQ(out, QByteArray("x001BFF7F"));
}
