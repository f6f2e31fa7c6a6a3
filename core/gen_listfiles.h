// The XML list files of the shared records and the serial settings in an INI file:
//   message list / message library  root "messagelist",      one "msg_entry" per message
//   automatic-response list         root "AutoResponseList", one "Auto_entry" per entry
//   processor list                  root "ZelPreprocList",   one "ZelPreproc_Entry" per processor
//   processor assignments           root "ClSvrProcs",       one "Proc_Entry" per frame slot
//   URL list                        root "urllist",          one "url_entry" per request
//   serial settings                 INI section "Serial"
//
// Every field is a child element with one text child; flags "0"/"1", integers in decimal,
// enumerations by ordinal. Each field is read on its own: a missing, empty or unconvertible
// field keeps the record's initial value. Readers append (callers clear the list first); a
// missing file reads as empty and answers true. A file that cannot be read or parsed is logged,
// nothing is appended from it, the reader answers false, and the damaged original is kept as
// "<name>.bad" before anything rewrites it. Writers replace the file whole or not at all; a
// failure is logged and answered false, the old file and the list in memory stay unchanged.
// Error (when given) receives the failure's text.
#pragma once

#include "core/gen_datadefs.h"

#include <QString>

class TIniFile;
class QSerialPort;

// ---- messages -----------------------------------------------------------------------------

bool ReadMsgListXml(const QString &FileName, QString *Error = nullptr);
bool WriteMsgListXml(const QString &FileName, QString *Error = nullptr);
// The same format under other element names (the sequence list uses "sequencelist" and
// "seq_entry"); reads into and writes from List.
bool ReadMsgEntriesXml(const QString &FileName, const QString &RootTag, const QString &EntryTag,
                       QList<PMsgListEntry> *List, QString *Error = nullptr);
bool WriteMsgEntriesXml(const QString &FileName, const QString &RootTag, const QString &EntryTag,
                        const QList<PMsgListEntry> *List, QString *Error = nullptr);

// ---- automatic-response list --------------------------------------------------------------

// Appends to AutoRespList; processors are resolved in PreProcList (read that first). An
// Auto_entry without a RuleEntries element is not loaded.
bool ReadAutoListXml(const QString &FileName, QString *Error = nullptr);
bool WriteAutoListXml(const QString &FileName, QString *Error = nullptr);

// ---- processor list and processor assignments ---------------------------------------------

// Appends the processors whose library exists and loads (unloaded again at once).
bool ReadPreprocListXml(const QString &FileName, QList<PPreProcessor> *List, QString *Error = nullptr);
// An empty FileName writes nothing (and answers true).
bool WritePreprocListXml(const QString &FileName, const QList<PPreProcessor> *List, QString *Error = nullptr);
// Appends one slot per Proc_Entry, numbered by position; a slot whose idx names a processor of
// PreProcList is linked to it. Nothing happens for a nullptr List.
bool ReadClSvrProcsXml(const QString &FileName, QList<PClSvrPreProcessor> *List, QString *Error = nullptr);
// Appends empty slots until List holds 6; slot k gets appId k.
void AddDefaultClSvrProcs(QList<PClSvrPreProcessor> *List);
bool WriteClSvrProcsXml(const QString &FileName, const QList<PClSvrPreProcessor> *List, QString *Error = nullptr);
// Unlinks the slots whose processor is no longer in PreProcList (idx -1), then writes.
bool SaveClSvrProcsXml(const QString &FileName, QList<PClSvrPreProcessor> *List, QString *Error = nullptr);

// Load and unload the library of a processor record (only one whose file is the library of a
// processor in PreProcList).
bool LoadPreProcLib(PPreProcessor Proc);
bool UnloadPreProcLib(PPreProcessor Proc);
void LoadPreProcLibs(QList<PPreProcessor> *List);
void UnloadPreProcLibs(QList<PPreProcessor> *List);
bool PreProcLibLoaded(PPreProcessor Proc);
TLibHandle GetPreProcLibHandle(PPreProcessor Proc);

// ---- URL list -----------------------------------------------------------------------------

// Appends to UrlList (each append under its lock); every entry read gets a new Id.
bool ReadUrlListXml(const QString &FileName, QString *Error = nullptr);
// Writes UrlList as it stands (taken under its lock).
bool WriteUrlListXml(const QString &FileName, QString *Error = nullptr);

// ---- serial settings (INI section "Serial") -----------------------------------------------

// Reads the seven keys (defaults 9600 bit/s, 8 data bits, one stop bit, no parity, XON/XOFF,
// device "none", no line mode); a number outside its enumeration keeps the default. With a
// Port, applies the settings to it. Answers false when the INI file could not be read.
bool ReadSerialSettings(TSerialSettings &Settings, QSerialPort *Port, const TIniFile &Ini);
// Writes the seven keys in the order BaudRate, DataBits, StopBits, Parity, FlowCtrl, Device,
// LineCrLf (only into the INI object when its updates are cached).
bool WriteSerialSettings(const TSerialSettings &Settings, TIniFile &Ini);
// Baud rate, data bits, stop bits, parity, device and flow control to the port.
void ApplySerialSettings(const TSerialSettings &Settings, QSerialPort *Port);
// Copies the port's values back into Settings; the line mode is not a property of the port
// and stays. Nothing happens for a nullptr Port.
void GetSerialSettings(TSerialSettings &Settings, const QSerialPort *Port);
