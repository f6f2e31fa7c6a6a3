// Opening a file that only root can have placed or changed: the file and every folder on its
// canonical path (from "/" down) must belong to root and be writable by neither group nor
// others; a root-owned folder with the sticky bit (as /tmp) counts as root-only, because
// nobody but root may rename or remove the root-owned entry that the path takes from it. The walk opens each folder relative to the one above it without following links, so
// what was checked is what the descriptor holds: nobody else can swap a link or a folder
// between the check and the use. Callers use the descriptor (or "/proc/self/fd/<n>") and never
// the name again. Safe on any thread; nothing is logged here.
#pragma once

#include <QString>

// The descriptor (read-only, close-on-exec) of fileName when it is a regular file that passes
// the rule above, else -1 with why set. canonical receives the resolved path.
int OpenRootOnlyFile(const QString &fileName, QString *canonical = nullptr, QString *why = nullptr);
// "/proc/self/fd/<fd>": the name by which the open file itself can be mapped or opened again.
QString FdPath(int fd);
