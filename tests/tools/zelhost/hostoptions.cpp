/*
 * Turns the arguments left over by the record, log and automatic-response parsers into a
 * THostOptions, and supplies the usage text. Parsing runs left to right and stops at the first
 * error, so opts may be partly filled when a message is returned. An argument not known here is an
 * error, which is why the other parsers must take theirs out first.
 */
#include "tests/tools/zelhost/hostoptions.h"

QString HostUsage()
{
    return QStringLiteral("usage: zelhost (--tcp PORT | --udp PORT) [--bind ADDR] [--max N] [--echo] [--nohex]\n"
                          "               [--record DIR [--record-mode raw|header] [--record-limit time:S|size:M]]\n"
                          "               [--autoresp FILE [--preproc FILE]] [--log | --gui]\n"
                          "  --gui alone listens on TCP 50001 and shows the log window");
}

QString ParseHostOptions(const QStringList &args, THostOptions *opts)
{
    bool havePort = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Moves i onto the value, so the loop's own step continues with the next option; at the
        // end of the list it returns false and leaves i and out alone.
        auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args.at(++i);
            return true;
        };
        if (a == QLatin1String("--tcp") || a == QLatin1String("--udp")) {
            if (!value(&opts->Port))
                return a + QStringLiteral(" needs a port");
            bool ok = false;
            const int p = opts->Port.toInt(&ok);
            // Port 0 passes, 65536 does not.
            if (!ok || p < 0 || p > 65535)
                return QStringLiteral("bad port: ") + opts->Port;
            // The last port option wins: "--tcp 5000 --udp 6000" ends as UDP on 6000.
            opts->Udp = a == QLatin1String("--udp");
            havePort = true;
        } else if (a == QLatin1String("--bind")) {
            if (!value(&opts->BindAddr))
                return QStringLiteral("--bind needs an address");
            opts->Bind = true;
        } else if (a == QLatin1String("--max")) {
            QString v;
            bool ok = false;
            // The comma expression stores the number first and then tests ok, so "abc" and "-1"
            // fail while 0 is accepted.
            if (!value(&v) || (opts->MaxClients = v.toInt(&ok), !ok) || opts->MaxClients < 0)
                return QStringLiteral("--max needs a number");
        } else if (a == QLatin1String("--echo")) {
            opts->Echo = true;
        } else if (a == QLatin1String("--nohex")) {
            opts->NoHex = true;
        } else {
            return QStringLiteral("unknown option: ") + a;
        }
    }
    if (!havePort)
        return QStringLiteral("--tcp PORT or --udp PORT is required");
    return QString();
}
