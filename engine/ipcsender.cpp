/*
 * Keeps a single client handle of the IPC library and one status record, which connecting, sending
 * and disconnecting share. A connect attempt clears the status, frees a leftover client, then
 * creates and starts a new one; only a successful start sets bConnected, which sending requires. A
 * disconnect clears both again. Every outcome is logged, and changes of state are posted to the
 * main window.
 */
#include "engine/ipcsender.h"

#include "core/ipcbinding.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"

TIpcSenderStatus IpcSenderState;

namespace {

// The library's handle of the sender client; nullptr when there is none.
void *IpcSenderHandle = nullptr;

void logLine(const QString &text)
{
    if (MainWindow)
        MainWindow->LogClientMsg(text, nullptr, lvInfo);
}

void postState(WPARAM code, LPARAM value)
{
    if (MainWindow)
        PostMessage(MainWindow->Handle(), ProgramProfile().MsgIpcState, code, value);
}

} // namespace

bool IpcSenderConnect(const QString &serverId)
{
    bool result = false;
    IpcSenderState = TIpcSenderStatus();
    // Even with the library loaded, single functions may be missing, so the two that a connect
    // needs are tested before either is called.
    if (!IpcLibLoaded() || !sIpcCreateClient || !sIpcStartClient) {
        logLine(QStringLiteral("IPC-Sender: not available"));
    } else {
        try {
            if (IpcSenderHandle && sIpcFreeClient) // a client left over from an earlier run
                sIpcFreeClient(IpcSenderHandle);
            IpcSenderHandle = nullptr;
            // The new handle goes into a local first, so a failed create leaves IpcSenderHandle at
            // nullptr.
            void *handle = nullptr;
            const qint32 created = sIpcCreateClient(&handle);
            if (created != 0) {
                logLine(QStringLiteral("IPC-Sender: create failed : ") + QString::number(created));
            } else {
                IpcSenderHandle = handle;
                const QByteArray id = serverId.toUtf8();
                const qint32 started = sIpcStartClient(IpcSenderHandle, id.constData());
                if (started != 0) {
                    logLine(QStringLiteral("IPC-Sender: start failed : ") + QString::number(started));
                    // Frees the client just created and posts (10, 0), so a failed start gives
                    // that message followed by (12, 1).
                    IpcSenderDisconnect();
                } else {
                    IpcSenderState.bConnected = true;
                    logLine(QStringLiteral("IPC-Sender: connected"));
                    IpcSenderState.ByteCount = 0;
                    result = true;
                    postState(IpcStateConnect, 1);
                }
            }
        } catch (...) {
            // ends the attempt; the failure shows as the error message below
        }
    }
    // Reached on every path, exceptions included, and after the connect message: success posts
    // (10, 1), then (12, 0).
    postState(IpcStateError, result ? 0 : 1);
    return result;
}

void IpcSenderDisconnect()
{
    IpcSenderState = TIpcSenderStatus();
    if (IpcLibLoaded() && IpcSenderHandle && sIpcFreeClient) {
        try {
            sIpcFreeClient(IpcSenderHandle);
        } catch (...) {
            logLine(QStringLiteral("IPC-Sender: disconnect general error"));
        }
    }
    // Dropped even when the free call threw, so the same handle is never freed twice.
    IpcSenderHandle = nullptr;
    logLine(QStringLiteral("IPC-Sender: disconnected"));
    postState(IpcStateConnect, 0);
}

bool IpcSenderSend(const QByteArray &data)
{
    // Tested before the empty block, so an empty block without a connection gives false, not true.
    if (!IpcSenderState.bConnected) {
        logLine(QStringLiteral("IPC-Sender: not connected"));
        return false;
    }
    if (data.isEmpty()) {
        logLine(QStringLiteral("IPC-Sender: message empty"));
        return true;
    }
    if (!IpcSenderHandle) {
        logLine(QStringLiteral("IPC-Sender: not initialized"));
        return false;
    }
    // The library takes a NUL-terminated text: what it gets ends before the first byte 00.
    const qsizetype zero = data.indexOf('\0');
    // For the five bytes "AB", 00, "CD", zero is 2 and text is "AB": two bytes go out, the log
    // says "2 of 5" and the result is false.
    const QByteArray text = zero < 0 ? data : data.left(zero);
    const auto cutLine = [&]() {
        logLine(QStringLiteral("IPC-Sender: message cut at byte 00 : ") + QString::number(text.size()) +
                QStringLiteral(" of ") + QString::number(data.size()) + QStringLiteral(" bytes sent"));
    };
    if (text.isEmpty()) {
        cutLine();
        return false;
    }
    // Stays -1 when the send function is missing, which then counts as a refused message.
    qint32 code = -1;
    try {
        if (sIpcSendStringMsg)
            code = sIpcSendStringMsg(IpcSenderHandle, text.constData());
    } catch (...) {
        logLine(QStringLiteral("IPC-Sender: message send general error"));
        return false;
    }
    if (code != 0) {
        logLine(QStringLiteral("IPC-Sender: message send failed"));
        return false;
    }
    logLine(QStringLiteral("IPC-Sender: send ") + QString::number(text.size()) + QStringLiteral(" bytes"));
    postState(IpcStateData, 1);
    ++IpcSenderState.MsgCount;
    IpcSenderState.ByteCount += text.size();
    // Tested only after the counting, because the part before the zero byte has been sent.
    if (zero >= 0) {
        cutLine();
        return false;
    }
    return true;
}

bool IpcSenderSend(const QString &text)
{
    return IpcSenderSend(text.toUtf8());
}

bool IpcSenderHasClient()
{
    return IpcSenderHandle != nullptr;
}
