// The user database: the entry of a user id, and the current user's home directory.
#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

struct TUserEntry {
    QString Name;    // login name
    QString HomeDir; // home directory as the database gives it
};

// The user-database entry of uid; empty when the database has none (or cannot be read). A
// failure of the look-up itself is reported with qWarning ("user database look-up failed").
std::optional<TUserEntry> GetUserEntry(uid_t uid);

// The home directory: HOME when it is set and not empty, else the user database's entry of
// the real user id, else Qt's idea of it; as given, with or without a final "/".
QString UserHomeDir();
