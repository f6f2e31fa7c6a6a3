// What the server and the client program share: the settings of their sending pages, IPC
// links, list files, processor test window and recording ("ZelClSvr_<n>.ini", one per
// instance, the same format in both programs), the per-instance file and directory names,
// the sequence list file, and the records of the peers a main window talks to.
//
// The settings are a value, TClSvrSettings (engine/clserv_settings.h), its fields named after
// their INI keys; the calls without a settings argument work on the program-wide value
// ClSvrSettings. Its fields hold their initial values (the defaults) until ReadClSvrSettings
// runs; from then on frames and dialogs change them in memory and WriteClSvrSettings stores
// them. The overloads taking a TClSvrSettings work on that value alone. All reading and writing of the file runs
// on the GUI thread. The file holds the FTP password as the format needs, so it is created and
// every rewrite kept readable and writable by its owner only (0600); no value is ever logged.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/clserv_settings.h"
#include "platform/TThreadList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>

// True when the client's defaults apply to the program-wide value (its ProgramKind: 1 gives
// the client's default names, 2 (or any other value but 0) the server's; 0 (the initial value)
// takes ProgramProfile().ProgramKind).
bool ClSvrIsClient();

// ---- per-instance names (built by InitClSvrDefs; n = the instance number) ------------------
// The value's ClSvrIniFile (ConfigDir + "ZelClSvr_<n>.ini"), FtpDir (ConfigDir + "FTP/"),
// MsgDllDir ("MsgDLL/") and HttpDir ("HTTP/"), one for all instances, RecordDir
// ("Record_<n>/"), HttpDocsDir ("HTTPDocs_<n>/"), HttpUploadDir ("HTTP_Upload_<n>/"),
// HttpResultDir ("HTTP_Result_<n>/"), ProcessorDir ("DataProc_<n>/", copies of processor
// libraries), SeqListDefault ("seqlist_<n>.xml"), MsgListDefault ("msglist_<n>.xml"),
// AutoListDefault ("autolist_<n>.xml"), UrlListDefault ("urllist_<n>.xml") and ClSvrProcFile
// ("ClSvrProcs_<n>.xml"), each below ConfigDir.
// DefaultLogDir ("Log_<n>/"), LogFilterFile ("logfltlist_<n>.xml") and LogIniFile
// ("log_<n>.ini") live in core/datadefs_log.h and are set here too.

// Unit start, after the instance number is settled: sets ConfigDir when it is still empty,
// builds the names above and creates ConfigDir, FTP/, MsgDLL/, HTTP/, Record_<n>/,
// HTTPDocs_<n>/, HTTP_Upload_<n>/, HTTP_Result_<n>/, DataProc_<n>/ and Log_<n>/ (with missing
// parents). A directory that cannot be made is logged and left missing.
void InitClSvrDefs();
// The same for a value: its names from ConfigDir (set when still empty) and its own instance
// number, and their directories; the log names of core/datadefs_log.h are left alone.
void InitClSvrDefs(TClSvrSettings &S);
// Unit end: frees what is still in the processor slots (ClSvrProcList), the sequence list
// and the client list.
void DoneClSvrDefs();

// ---- settings of "ZelClSvr_<n>.ini" -------------------------------------------------------
// The fields of TClSvrSettings from IpAddr to HttpDocDir, with their defaults there (IpPort:
// 0 in the file reads as 50000 + n; IpcAct, IpcAutoConn and IpcLogAyt are false after every
// read; IpcSenderConnectSet has the key "IpcSenderConnect", the sender routine of that name
// lives in engine/ipcsender.h). "MsgListFn" and section Recording are MsgListFileName and
// RecordingProps, mirrored in the globals of core/gen_datadefs.h.

// The message texts (AytMsg, IpcDatMsg, ManuMsg and the ProcTest texts MsgTxt, ParamTxt,
// InitParamTxt) may hold line breaks, which an INI line cannot. Such a text is stored as the
// mark "\esc:" followed by the text with "\" written "\\", a line feed "\n" and a carriage
// return "\r"; a text without line breaks is stored as it is (unless it begins with the mark
// itself, which is then escaped too). A stored value without the mark is read as it stands,
// so older files read as before; after the mark, any other "\" stays as it is.
inline const QString ClSvrTextMark = QStringLiteral("\\esc:");
QString EncodeClSvrText(const QString &Text);
QString DecodeClSvrText(const QString &Stored);

// Reads ClSvrIniFile into the program-wide value (a missing file gives the defaults). A
// missing key, an empty value or an integer that does not parse gives the default; a Boolean
// is true when its value begins with "1". List files named in the file that no longer exist
// fall back to the per-instance defaults. Afterwards MsgLibPath is the executable's directory,
// MsgListFileName and RecordingProps hold what was read, and IpcAct, IpcAutoConn and IpcLogAyt
// are false. False (logged) when the file exists but cannot be read: then nothing is read,
// every setting keeps its value, and MsgLibPath and the IPC flags are not touched.
bool ReadClSvrSettings();
// Reads S.ClSvrIniFile into S by the same rules, with the defaults of S's own kind, instance
// number and names; IpPort 0 gives 50000 + S's instance number. Touches nothing but S (not
// MsgLibPath); on an unreadable file S is unchanged.
bool ReadClSvrSettings(TClSvrSettings &S);
// Writes the program-wide value (with MsgListFileName and RecordingProps as the program holds
// them) to ClSvrIniFile (owner-only). Keys the program does not know, and an
// old "Manu_FileName" line, stay where they are. False (logged) when the file could not be
// written; the old file is then unchanged.
bool WriteClSvrSettings();
// Writes S to S.ClSvrIniFile by the same rules.
bool WriteClSvrSettings(const TClSvrSettings &S);

// ---- sequence list ("sequencelist" / "seq_entry") -----------------------------------------

// Appends the file's entries to List; missing file: nothing, true.
bool ReadSeqListXml(const QString &FileName, QList<PMsgListEntry> *List, QString *Error = nullptr);
// Writes List (an empty list gives a root element without children).
bool WriteSeqListXml(const QString &FileName, const QList<PMsgListEntry> &List, QString *Error = nullptr);

// ---- client records -----------------------------------------------------------------------

enum TServerAction : qint32 { actNone = 0, actReset = 1, actDisconnect = 2 };

// The fields of a peer record (copyable).
struct TClientListData {
    qint32 IpAddr = 0; // IPv4 address, first octet in the most significant byte
    qint32 IpPort = 0;
    bool bActive = false;
    qint64 TxBytes = 0;
    qint64 RxBytes = 0;
    QString sText;
    QDateTime LastTime;  // null = not set
    qint32 ClientId = 0; // connection id; -1 for a peer without a connection (UDP)
    bool bChecked = false;
    qint32 SeqIdx = -1; // next message of the sequence; -1 = from the beginning
    QDateTime SeqTime;
    qint32 SeqLoops = 0;
    TAutoResp AutoResp;
};

// One peer of the main window, kept in ClientList. A record may be referred to from queues
// that other threads work on (automatic-response input and answers): such a holder takes a
// reference with AddRefClientListEntry and gives it back with ReleaseClientListEntry, so the
// record stays valid for it even after the list has let it go. A copy carries the fields only.
struct TClientListEntry : TClientListData {
    TClientListEntry() = default;
    TClientListEntry(const TClientListEntry &o) : TClientListData(o) {}
    TClientListEntry &operator=(const TClientListEntry &o)
    {
        TClientListData::operator=(o);
        return *this;
    }
    std::atomic<int> RefCount{1}; // the list's (creator's) reference
};
// PClientListEntry: core/mainwindow_intf.h.
using PClientListEntry = TClientListEntry *;

// The main window's locked list of peers.
extern TThreadList<PClientListEntry> ClientList;

// Sets the initial values of the fields; nothing for nullptr.
void InitClientListEntry(PClientListEntry Entry);
// Gives up the list's (or creator's) reference: the record is released when no holder is
// left. Nothing for nullptr.
void FreeClientListEntry(PClientListEntry Entry);
void AddRefClientListEntry(PClientListEntry Entry);
void ReleaseClientListEntry(PClientListEntry Entry);
// Under the lock of ClientList frees every record and empties the list.
void ClearClientList();
// Under the lock of ClientList: SeqIdx -1, acknowledgement cleared, SeqTime cleared,
// SeqLoops := Loops (the sequence's rounds, SeqLoop of the settings), for every record.
void ResetClientSequences(qint32 Loops);
