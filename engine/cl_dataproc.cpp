#include "engine/cl_dataproc.h"

#include "core/datadefs_log.h"

#include <QFileInfo>

#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

// The look-up of an entry point writes the library object's last-error text; callers on two
// threads may share one object, so the look-ups (not the calls) take turns.
std::mutex g_lookupMutex;

} // namespace

bool DataProcessorLoaded(const TLibHandle &Lib)
{
    return Lib && Lib->Loaded();
}

void *DataProcessorEntry(const TLibHandle &Lib, const char *Name)
{
    if (!DataProcessorLoaded(Lib) || !Name)
        return nullptr;
    std::lock_guard<std::mutex> lk(g_lookupMutex);
    return Lib->Symbol(Name);
}

qint32 CallStartDataProcessorMsg(const TLibHandle &Lib, const QByteArray &Msg, const QString &Params,
                                 QByteArray &Output)
{
    // Keeps the library loaded for the whole call, whoever lets go of it meanwhile.
    const TLibHandle lib = Lib;
    if (!DataProcessorLoaded(lib) || Msg.isEmpty() || Msg.size() > std::numeric_limits<int32_t>::max())
        return -1;
    const auto fn = reinterpret_cast<TStartDataProcessorMsg>(DataProcessorEntry(lib, EpStartDataProcessorMsg));
    if (!fn)
        return -1;
    const QByteArray params = Params.toUtf8();
    char *outBuf = nullptr;
    int32_t outLen = 0;
    qint32 result = -1;
    try {
        // constData() of a QByteArray is always followed by a zero byte.
        result = fn(Msg.constData(), params.constData(), static_cast<int32_t>(Msg.size()),
                    static_cast<int32_t>(params.size()), &outBuf, &outLen);
    } catch (...) {
        QueueLog(QStringLiteral("data processor call failed"), lvError);
        result = -1;
    }
    if (outBuf) {
        // The buffer is released whatever happens to the copy; a copy that cannot be made
        // (no memory for OutLen bytes) fails the call instead of leaving the routine.
        if (outLen > 0) {
            try {
                Output = QByteArray(outBuf, outLen);
            } catch (...) {
                QueueLog(QStringLiteral("copy data processor output failed"), lvError);
                result = -1;
            }
        }
        std::free(outBuf);
    }
    return result;
}

QString CallGetDataProcessorDescription(const TLibHandle &Lib)
{
    const TLibHandle lib = Lib;
    const auto fn =
        reinterpret_cast<TGetDataProcessorDescription>(DataProcessorEntry(lib, EpGetDataProcessorDescription));
    if (!fn)
        return QString();
    try {
        const char *text = fn();
        return text ? QString::fromUtf8(text) : QString();
    } catch (...) {
        QueueLog(QStringLiteral("read data processor description failed"), lvError);
        return QString();
    }
}

bool HasDataProcessorDialog(const TLibHandle &Lib)
{
    const TLibHandle lib = Lib;
    const auto fn =
        reinterpret_cast<TGetDataProcessorDialogHandle>(DataProcessorEntry(lib, EpGetDataProcessorDialogHandle));
    if (!fn)
        return false;
    try {
        return fn() != 0;
    } catch (...) {
        QueueLog(QStringLiteral("data processor dialog check failed"), lvError);
        return false;
    }
}

void CallSetupDataProcessorDialog(const TLibHandle &Lib, bool Show, qint32 InstanceNo, qint32 MonitorIdx)
{
    const TLibHandle lib = Lib;
    const auto fn = reinterpret_cast<TSetupDataProcessorDialog>(DataProcessorEntry(lib, EpSetupDataProcessorDialog));
    if (!fn)
        return;
    try {
        fn(Show ? 1 : 0, InstanceNo, MonitorIdx);
    } catch (...) {
        QueueLog(QStringLiteral("data processor setup dialog general error"), lvError);
    }
}

bool LoadDataProcessorCopy(PClSvrPreProcessor Use)
{
    if (!Use)
        return false;
    Use->LibHandle.reset();
    if (!Use->Proc || Use->Proc->sDllFn.isEmpty())
        return false;
    const QFileInfo src(Use->Proc->sDllFn);
    if (!src.isFile())
        return false;
    QString dir = Use->WorkDir;
    if (dir.isEmpty())
        return false;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString copy = dir + src.fileName();
    if (!CopyPreProcLib(src.absoluteFilePath(), copy))
        return false;
    auto lib = std::make_shared<TDynLib>();
    if (!lib->Load(copy))
        return false;
    Use->LibHandle = std::move(lib);
    return true;
}

void UnloadDataProcessorCopy(PClSvrPreProcessor Use)
{
    if (Use)
        Use->LibHandle.reset();
}
