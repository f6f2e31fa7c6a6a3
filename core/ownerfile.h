// Owner-only files and directories, for logs that hold captured traffic: directories made
// 0700, files created 0600 (a looser file is tightened), opened without following a link and
// only when a regular file of this user with one link. Plain routines; any thread.
#pragma once

#include <QString>

// Opens fileName for appending, creating it (0600) when missing. The descriptor (close-on-exec,
// blocking), or -1 with the reason ("is a link", "belongs to another user", ...).
int OpenOwnerOnlyAppend(const QString &fileName, QString *error);

// Creates dir and every missing parent, each new level 0700. Existing levels are left as they
// are; /home itself is never made. False with the reason when the directory does not exist
// afterwards.
bool MakeOwnerOnlyDirs(const QString &dir, QString *error = nullptr);
