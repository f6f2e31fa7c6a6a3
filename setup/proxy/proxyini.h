// The proxy service's settings file: reader and writer. Sections "Log", "General", then per
// receiver "Receiver_<n>", "Serial_R_<n>", "Receiver_Http_<n>" and per sender "Sender_<n>",
// "Serial_S_<n>", "Sender_Http_<n>". Sections and keys already in a file keep their places,
// keys the program does not write stay untouched, new ones are appended.
//
// The file holds HTTP passwords and key pass phrases as typed (the service reads them), so it
// is written owner-only (0600) on every write, also over a file chosen with Save As, and the
// sections of receivers and senders beyond the counts (left by deleted entries) are dropped so
// no old password lingers. A parameter text's line breaks are stored as ","; a comma typed into
// a line therefore comes back as a line break (the settings frame warns).
//
// Non-visual: entries are made by the caller's factory (which gives them their page and frames);
// the writer expects every entry's frame already stored into its record. GUI thread.
#pragma once

#include "setup/proxy/datadefs.h"

#include <QList>
#include <QString>
#include <functional>

class TIniFile;

namespace proxysetup {

// Makes a new entry of the kind (false receiver, true sender) with its creation defaults and
// appends it to the program's list; answers the record.
using TCreateEntryFn = std::function<TProxySettings *(bool sender)>;
// Called for each entry once the reader has filled it (to show it in its frame).
using TEntryReadFn = std::function<void(TProxySettings *)>;

// The default log directory: home + "Karvento/ZelProxy/Log/" (made only when logging is on).
// A LogPath of the old default "<home>/zelproxy\Log" (one name holding a backslash) reads as
// this folder.
QString ProxyDefaultLogDir();

// Reads the file (a missing file reads as empty: one receiver and one sender with the read
// defaults). A count larger than the entries the file holds (the highest number with a
// section of its own) reads only those, so a damaged count makes no entries of its own. False when the file exists but cannot be read; the defaults are read then.
bool LoadProxyIni(const QString &fileName, TProxyGeneral &general, const TCreateEntryFn &create,
                  const TEntryReadFn &read = {});
// Writes general and the entries; false (with the reason) when the file cannot be written.
bool SaveProxyIni(const QString &fileName, const TProxyGeneral &general, const QList<TProxySettings *> &entries,
                  QString *error = nullptr);

void ReadSerialSection(TSerialSettings &serial, const TIniFile &ini, int n, bool receiver);
void WriteSerialSection(const TSerialSettings &serial, TIniFile &ini, int n, bool receiver);

int CountSenders(const QList<TProxySettings *> &entries);
int CountReceivers(const QList<TProxySettings *> &entries);

} // namespace proxysetup
