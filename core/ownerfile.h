// Owner-only files and directories, for logs that hold captured traffic: directories made
// 0700, files created 0600 (a looser file is tightened), opened without following a link and
// only when a regular file of this user with one link. Plain routines; any thread.
//
// A path is walked folder by folder from "/" without following any link (openat with
// O_NOFOLLOW | O_DIRECTORY), and every folder on it must belong to root, to this process's
// user or to the invoking user (OwnerOnlyInvokingUid): a user who owns a folder of the path
// can neither swap a folder below it for a link nor have root write where that user chose.
#pragma once

#include <QString>
#include <sys/types.h>

// The user who started this process: SUDO_UID or PKEXEC_UID when running as root and one is
// set to a number, else the real user id.
uid_t OwnerOnlyInvokingUid();

// Opens dir (made absolute) as a directory descriptor (close-on-exec), walking it as above;
// with create, missing levels are made 0700 on the way (/home itself is never made). -1 with
// the reason ("<folder> is a link", "<folder> belongs to another user (uid <n>)", ...).
int OpenOwnerOnlyDir(const QString &dir, bool create, QString *error = nullptr);

// Opens fileName for appending, creating it (0600) when missing, inside its folder as opened
// by OpenOwnerOnlyDir (nothing is made). The descriptor (close-on-exec, blocking), or -1 with
// the reason ("is a link", "belongs to another user", ...).
int OpenOwnerOnlyAppend(const QString &fileName, QString *error);

// Creates dir and every missing parent, each new level 0700, walking it as above. Existing
// levels are left as they are; /home itself is never made. False with the reason when the
// directory does not exist afterwards or a folder on its way is refused.
bool MakeOwnerOnlyDirs(const QString &dir, QString *error = nullptr);
