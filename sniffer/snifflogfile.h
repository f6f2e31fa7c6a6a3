// The file under the sniffer's daily log: a small writer interface, so the logger does not
// care how a daily file is opened and written, and the owner-only implementation it uses.
//
// The log holds captured traffic, so its directories are made owner-only (0700), its files
// are created 0600 and tightened to 0600 when found looser, and a file is opened without
// following a link and only when it is a regular file of this user. One writer is used by
// one thread (the sniffer's main thread).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class TSniffLogSink {
public:
    virtual ~TSniffLogSink() = default;
    // Opens the file for appending, creating it when missing. False with the reason.
    virtual bool Open(const QString &fileName, QString *error) = 0;
    virtual bool IsOpen() const = 0;
    // Appends the bytes; false with the reason when not all were written.
    virtual bool Write(const QByteArray &bytes, QString *error) = 0;
    virtual void Close() = 0;
};

// The owner-only daily file.
std::unique_ptr<TSniffLogSink> NewSniffLogSink();

// Creates dir and every missing parent, each new level 0700. Existing levels are left as they
// are; /home itself is never made. False with the reason when the directory does not exist
// afterwards.
bool MakeOwnerOnlyDirs(const QString &dir, QString *error = nullptr);
