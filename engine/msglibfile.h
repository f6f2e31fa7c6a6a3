// The message library file: reading and writing a library list in the "messagelist" format
// (core/gen_listfiles.h), the working copy a chosen library is loaded from, and the two
// categories the sending pages file their messages under.
//
// Shared by the library dialog, the sending pages and the library editor program. Reading
// appends to the list (callers clear it first); a file that cannot be read is logged and kept
// as "<name>.bad", and the list stays as the reader left it. Writing replaces the file whole
// or not at all. GUI thread only (the library list is a GUI-thread list).
//
// A library may hold 100000 messages and is written after every change, so both directions
// stream the file in one pass instead of building a document: the reader gives what the
// general list reader gives (ReadMsgEntriesXml; an unusual file is read by that one), and the
// writer writes the same bytes as WriteMsgEntriesXml, with the same ".bad" rule.
#pragma once

#include "core/gen_datadefs.h"

#include <QList>
#include <QString>

// The category a sending page of that kind files its messages under: "SingleMsg" (mltSingle)
// or "KeepAliveMsg" (mltAyt).
QString MsgLibCategoryName(TMsgListType Kind);

// Reads / writes the library List in the "messagelist" format (root "messagelist", one
// "msg_entry" per record).
bool ReadMsgLibrary(const QString &FileName, QList<PMsgListEntry> *List, QString *Error = nullptr);
bool WriteMsgLibrary(const QString &FileName, const QList<PMsgListEntry> *List, QString *Error = nullptr);

// The name of the working copy of a library chosen to be loaded:
// ConfigDir + "msg" + the monotonic millisecond clock + "_" + the instance number + ".xml".
QString MsgLibCopyName();
// Copies Source (overwriting) to a new working copy (MsgLibCopyName) and answers its name in
// Copy. False (logged, with the reason in Error) when Source cannot be copied; nothing is left
// behind then.
bool CopyMsgLibToConfig(const QString &Source, QString *Copy, QString *Error = nullptr);
