// Operations on the program's processor list that the list screens (engine/ui/fr_preprocset.h)
// and the settings dialogs share: where a library chosen by the user is copied, which names a
// new entry gets, and when a library copy may be deleted.
//
// Library copies: every processor entry refers to its own copy inside the processor directory
// (ProcessorDir). A library added later whose file name is already taken there gets the next
// free copy name ("libx.so" -> "libx_1.so", "libx_2.so" ...), so an entry never silently takes
// over another library of the same name. A copy is deleted only when it lies directly inside
// the processor directory and no other entry of the list refers to it; a file that a list file
// names outside that directory is never deleted.
//
// Deleted processors: the list screens announce a processor that is about to be freed
// (NotifyPreProcDeleting); every processor bar listens and lets go of it first, so no bar keeps
// a pointer to a freed entry. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QList>
#include <QString>

#include <functional>

// Dir + the file name of LibFile when no file of that name exists in Dir, else the first free
// "<base>_<k>.<suffix>" (k = 1, 2, ...). Dir may lack the final "/".
QString UniqueProcessorLibName(const QString &Dir, const QString &LibFile);
// Copies LibFile into Dir (created when missing) under UniqueProcessorLibName; the copy goes
// through CopyPreProcLib (temporary name, then rename). True with the copy's name in Target.
bool CopyProcessorLibToDir(const QString &Dir, const QString &LibFile, QString *Target, QString *Error = nullptr);
// True when File lies directly inside Dir (directories compared after resolving links).
bool IsFileInsideDir(const QString &File, const QString &Dir);
// True when an entry of List other than Except uses the library File (compared as files, so
// two spellings of one path match).
bool ProcessorLibInUse(const QString &File, const QList<PPreProcessor> *List, PPreProcessor Except);
// Deletes Proc's library file when it is the program's own copy: inside Dir and used by no
// other entry of List. True when the file was deleted. A refusal or failure is logged.
bool DeleteProcessorLibCopy(PPreProcessor Proc, const QList<PPreProcessor> *List, const QString &Dir);
// The name a confirmed entry dialog gives an entry: an empty Typed becomes "Data-Processor-" +
// (entries in List + 1); while another entry of List than Except has the name, Typed + "_" + k
// for k = 1, 2, 3 ... The result is cut to PreProcNameMax characters.
QString UniqueProcessorName(const QString &Typed, const QList<PPreProcessor> *List, PPreProcessor Except);

// ---- deleted processors -------------------------------------------------------------------

// Unlinks every use of Proc: the processor slots (ClSvrProcList) and the automatic-response
// entries and rules (AutoRespList) that name it get no processor (idx -1, Proc nullptr); the
// copies they have loaded stay with them until they are stopped. The automatic-response thread
// reads only the uses' own loaded copies, so this may run while it works.
void UnlinkPreProcUses(PPreProcessor Proc);

using TPreProcDeletingHook = std::function<void(PPreProcessor)>;
// Registers a listener; answers its key for RemovePreProcDeletingHook.
qint32 AddPreProcDeletingHook(TPreProcDeletingHook Hook);
void RemovePreProcDeletingHook(qint32 Key);
// Tells every listener that Proc is about to be freed.
void NotifyPreProcDeleting(PPreProcessor Proc);
