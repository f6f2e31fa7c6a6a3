#include "engine/msglibfile.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString MsgLibCategoryName(TMsgListType Kind)
{
    return Kind == mltAyt ? QStringLiteral("KeepAliveMsg") : QStringLiteral("SingleMsg");
}

bool ReadMsgLibrary(const QString &FileName, QList<PMsgListEntry> *List, QString *Error)
{
    return ReadMsgEntriesXml(FileName, QStringLiteral("messagelist"), QStringLiteral("msg_entry"), List, Error);
}

bool WriteMsgLibrary(const QString &FileName, const QList<PMsgListEntry> *List, QString *Error)
{
    return WriteMsgEntriesXml(FileName, QStringLiteral("messagelist"), QStringLiteral("msg_entry"), List, Error);
}

QString MsgLibCopyName()
{
    QElapsedTimer clock;
    clock.start();
    // The monotonic clock's milliseconds since its start (boot on Linux).
    const qint64 ms = clock.msecsSinceReference();
    return ConfigDir + QStringLiteral("msg") + QString::number(ms) + QLatin1Char('_') +
           QString::number(GetInstanceNo()) + QStringLiteral(".xml");
}

bool CopyMsgLibToConfig(const QString &Source, QString *Copy, QString *Error)
{
    auto fail = [&](const QString &why) {
        QueueLog(QStringLiteral("copy message list failed: ") + why, lvError);
        if (Error)
            *Error = why;
        return false;
    };
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(Source + QStringLiteral(": ") + in.errorString());
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return fail(Source + QStringLiteral(": ") + in.errorString());
    const QString dest = MsgLibCopyName();
    QDir().mkpath(QFileInfo(dest).absolutePath());
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return fail(dest + QStringLiteral(": ") + out.errorString());
    if (out.write(data) != data.size() || !out.commit())
        return fail(dest + QStringLiteral(": ") + out.errorString());
    if (Copy)
        *Copy = dest;
    return true;
}
