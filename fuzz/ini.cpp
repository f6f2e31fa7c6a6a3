// The INI reader (TIniFile) on a damaged or hostile file: it is read, every section and key is
// looked up and read as each type, one value is written into the first section and the file
// read back, which must give the value written.
#include "fuzz/fuzzutil.h"
#include "platform/IniFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSetup();
    const QString path = FuzzWriteFile(QStringLiteral("fuzz.ini"), FuzzBytes(data, size));
    TIniFile ini(path);
    const QStringList sections = ini.ReadSections();
    for (const QString &sec : sections) {
        ini.SectionExists(sec);
        ini.ReadSectionValues(sec);
        for (const QString &key : ini.ReadSection(sec)) {
            ini.ReadString(sec, key, QString());
            ini.ReadInteger(sec, key, 0);
            ini.ReadInt64(sec, key, 0);
            ini.ReadBool(sec, key, false);
            ini.ReadFloat(sec, key, 0.0);
        }
    }
    // A value written reads back (under a section name without line breaks, which a writer
    // turns into blanks, so that no name can start a line of its own).
    const QString sec = sections.isEmpty() ? QStringLiteral("Fuzz") : sections.first();
    if (!ini.ReadFailed() && !sec.contains(QLatin1Char('\r')) && !sec.contains(QLatin1Char('\n'))) {
        if (ini.WriteString(sec, QStringLiteral("FuzzKey"), QStringLiteral("v=1"))) {
            TIniFile again(path);
            if (again.ReadString(sec, QStringLiteral("FuzzKey"), QString()) != QLatin1String("v=1"))
                std::abort();
        }
    }
    FuzzEndRun();
    return 0;
}
