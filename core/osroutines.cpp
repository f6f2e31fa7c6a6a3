/*
 * Tells root by the name of the real uid's entry, not by number.
 */
#include "core/osroutines.h"

#include "platform/UserDb.h"

#include <unistd.h>

qint32 CheckRootUser()
{
    const std::optional<TUserEntry> entry = GetUserEntry(getuid());
    if (!entry)
        return 2;
    return entry->Name == QLatin1String("root") ? 0 : 1;
}
