// The console sniffer's filter options on hostile input, chosen by the first byte: a command
// line (the rest cut at each byte 00 into arguments) checked (TZelSniff::CheckOptions) and
// read into the option filter (TZelSniff::buildOptionFilter), or a settings file with its
// filter sections (LoadSniffSettings, the reader the sniffer and its setup program share). A settings file
// that was read is saved and read again: the second read gives the same filters.
#include "core/sniffsettings.h"
#include "fuzz/fuzzutil.h"
#include "sniffer/datadefs_sniff.h"
#include "sniffer/zelsniff.h"

#include <QFile>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    QByteArray rest;
    const quint8 sel = FuzzSelector(data, size, &rest);
    if (sel & 1) {
        QStringList args;
        for (const QByteArray &a : rest.split('\0'))
            args << QString::fromUtf8(a);
        TZelSniff sniff(args);
        // As the program does: the options are checked, and only accepted ones make the filter.
        QString error;
        if (sniff.CheckOptions(error))
            sniff.buildOptionFilter();
        return 0;
    }
    const QString path = FuzzWriteFile(QStringLiteral("sniff.ini"), rest);
    const TSniffSettingsUser user = (sel & 2) ? TSniffSettingsUser::Setup : TSniffSettingsUser::Sniffer;
    TSniffSettings s;
    if (!LoadSniffSettings(path, s, user))
        return 0;
    const QString again = FuzzDir() + QStringLiteral("/sniff_again.ini");
    QFile::remove(again);
    if (SaveSniffSettings(again, s)) {
        TSniffSettings back;
        if (!LoadSniffSettings(again, back, user) || back.Filters != s.Filters)
            std::abort();
    }
    FuzzEndRun();
    return 0;
}
