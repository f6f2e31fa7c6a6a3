/*
 * Picks free file and entry names for processors, copies and deletes their library files, and
 * detaches the rest of the program from a processor that is going away. A deletion passes a
 * directory check and a check for other users before it touches the disk. Unlinking walks the
 * global slot and automatic-response lists, while listeners sit in a table private to this code,
 * keyed by a counter. Unlinking and notifying are separate steps: neither triggers the other, and
 * neither frees the processor.
 */
#include "engine/preproclist.h"

#include "core/datadefs_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace {

QString withSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// The file as one spelling: the canonical path when it exists, else the cleaned absolute one.
QString fileKey(const QString &file)
{
    const QFileInfo fi(file);
    // Empty for a missing file or a dangling link; the fallback then compares by path text alone,
    // with no links resolved.
    const QString canon = fi.canonicalFilePath();
    return canon.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canon;
}

// Built on first use, so a listener may register during static initialization.
std::map<qint32, TPreProcDeletingHook> &hooks()
{
    static std::map<qint32, TPreProcDeletingHook> h;
    return h;
}
qint32 g_nextHookKey = 1;

} // namespace

QString UniqueProcessorLibName(const QString &Dir, const QString &LibFile)
{
    const QFileInfo src(LibFile);
    const QString dir = withSlash(Dir);
    QString target = dir + src.fileName();
    // The split is at the first dot, so a taken "libx.so.1" becomes "libx_1.so.1" and "libx"
    // becomes "libx_1".
    const QString base = src.baseName();
    const QString suffix = src.completeSuffix();
    // exists() follows links and is false for a dangling one, hence the extra link test. The name
    // is not reserved: until a file is created, a second call returns the same one.
    for (qint32 k = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++k)
        target = dir + base + QLatin1Char('_') + QString::number(k) +
                 (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    return target;
}

bool CopyProcessorLibToDir(const QString &Dir, const QString &LibFile, QString *Target, QString *Error)
{
    if (!QDir().mkpath(Dir)) {
        if (Error)
            *Error = QStringLiteral("cannot create ") + Dir;
        QueueLog(QStringLiteral("copy Data-Processor failed: cannot create ") + Dir, lvError);
        return false;
    }
    const QString target = UniqueProcessorLibName(Dir, LibFile);
    QString why;
    if (!CopyPreProcLib(LibFile, target, &why)) {
        if (Error)
            *Error = why;
        QueueLog(QStringLiteral("copy Data-Processor failed: ") + why, lvError);
        return false;
    }
    if (Target)
        *Target = target;
    return true;
}

bool IsFileInsideDir(const QString &File, const QString &Dir)
{
    if (File.isEmpty() || Dir.isEmpty())
        return false;
    const QFileInfo fi(File);
    const QString name = fi.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Only the parent directory is resolved, not the file, so a link lying in Dir counts as inside
    // even when it points elsewhere. Files in subdirectories do not.
    const QString fileDir = QDir(fi.absolutePath()).canonicalPath();
    const QString dir = QDir(Dir).canonicalPath();
    // A missing directory resolves to an empty path; without this test two missing ones would
    // compare equal.
    return !dir.isEmpty() && fileDir == dir;
}

bool ProcessorLibInUse(const QString &File, const QList<PPreProcessor> *List, PPreProcessor Except)
{
    if (!List || File.isEmpty())
        return false;
    const QString key = fileKey(File);
    for (PPreProcessor p : *List)
        if (p && p != Except && !p->sDllFn.isEmpty() && fileKey(p->sDllFn) == key)
            return true;
    return false;
}

// A null List counts as no other user, so the directory check alone then guards the file.
bool DeleteProcessorLibCopy(PPreProcessor Proc, const QList<PPreProcessor> *List, const QString &Dir)
{
    if (!Proc || Proc->sDllFn.isEmpty())
        return false;
    const QString file = Proc->sDllFn;
    if (!IsFileInsideDir(file, Dir)) {
        QueueLog(QStringLiteral("delete Data-Processor library skipped: ") + file +
                     QStringLiteral(" is not a copy in the processor directory"),
                 lvInfo);
        return false;
    }
    if (ProcessorLibInUse(file, List, Proc)) {
        QueueLog(QStringLiteral("delete Data-Processor library skipped: ") + file +
                     QStringLiteral(" is used by another processor"),
                 lvInfo);
        return false;
    }
    // A file already gone gives false without a log entry.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        return false;
    QFile f(file);
    if (!f.remove()) {
        QueueLog(QStringLiteral("delete Data-Processor library failed: ") + file + QStringLiteral(": ") +
                     f.errorString(),
                 lvError);
        return false;
    }
    return true;
}

QString UniqueProcessorName(const QString &Typed, const QList<PPreProcessor> *List, PPreProcessor Except)
{
    QString base = Typed;
    // With two entries left the default is "Data-Processor-3"; if that is taken, the loop tries
    // "Data-Processor-3_1".
    if (base.isEmpty())
        base = QStringLiteral("Data-Processor-") + QString::number((List ? List->size() : 0) + 1);
    // Cut before the search, so that the name tested is the one returned.
    base = CutPreProcName(base);
    QString name = base;
    for (qint32 k = 1; PreProcNameExists(name, List, Except); ++k) {
        // The number always fits: the name before it is shortened instead.
        const QString tail = QLatin1Char('_') + QString::number(k);
        QString head = base.left(PreProcNameMax - tail.size());
        // A cut inside a surrogate pair would leave half a character, so that half goes too.
        if (head.size() < base.size() && !head.isEmpty() && head.back().isHighSurrogate())
            head.chop(1);
        name = head + tail;
    }
    return name;
}

void UnlinkPreProcUses(PPreProcessor Proc)
{
    if (!Proc)
        return;
    auto unlink = [Proc](PClSvrPreProcessor use) {
        if (use && use->Proc == Proc) {
            use->Proc = nullptr;
            use->idx = -1;
        }
    };
    for (PClSvrPreProcessor use : ClSvrProcList)
        unlink(use);
    for (PAutoListEntry e : AutoRespList) {
        if (!e)
            continue;
        // The entry's own processor and those of its rules are separate uses, whatever the rule's
        // type.
        unlink(e->Proc);
        for (PRuleListEntry r : e->RuleEntries)
            if (r)
                unlink(r->Proc);
    }
}

qint32 AddPreProcDeletingHook(TPreProcDeletingHook Hook)
{
    // Keys are not reused, so removing one twice cannot hit a later listener.
    const qint32 key = g_nextHookKey++;
    hooks()[key] = std::move(Hook);
    return key;
}

void RemovePreProcDeletingHook(qint32 Key)
{
    hooks().erase(Key);
}

void NotifyPreProcDeleting(PPreProcessor Proc)
{
    if (!Proc)
        return;
    // A copy: a listener may unregister while it is told.
    const auto copy = hooks();
    for (const auto &[key, hook] : copy)
        if (hook && hooks().count(key))
            hook(Proc);
}
