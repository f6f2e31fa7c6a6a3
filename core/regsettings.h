// Paths, version, the per-user registry-style store and the window-geometry routines.
//
// Keys of the store (Program = ProgramProfile().ProgramName, major = GetMajorVersion,
// n = GetInstanceNo):
//   "SOFTWARE\Karvento\<Program>\v<major>\Inst<n>"  per-instance window values (GetInstanceRegKey)
//   "SOFTWARE\Karvento\<Program>\v<major>"          per-program values (GetProgramRegKey)
// With an empty major version both keys are empty: reads then answer their defaults and writes
// do nothing. Every routine opens the store, does its one operation and closes it again, so a
// write is in the store file when the routine returns. No routine raises; store failures end
// in the default for reads and in nothing (false) for writes; a failure thrown inside the
// store is logged on the log queue ("read store key <key> failed", "write store key <key>
// failed"; never a value).
#pragma once

#include <QString>
#include <QtGlobal>
#include <initializer_list>
#include <utility>

// The configuration directory: the home directory (HOME, else the user database's) followed
// by "Karvento/<Program>/", with a trailing "/". Only builds the path.
QString GetConfigDir();
// The directory of the running executable, with a trailing "/".
QString GetExeDir();
// dir with a trailing "/" when the directory exists, else an empty string.
QString ExistingDirPath(const QString &dir);

// The file version of the program ("1.0.0.0", compiled in as ZEL_FILE_VERSION).
QString GetFileVersion();
// Replaces the file version (tests); also forgets the cached instance key.
void SetFileVersionOverride(const QString &version);
void ClearFileVersionOverride();
// The file version up to, not including, its first "."; empty for a version without ".".
QString GetMajorVersion();
QString GetMajorVersionOf(const QString &version);

// The instance key, built at its first use and then kept for the run (InstRegKey).
QString GetInstanceRegKey();
// The program key (never confused with the cached instance key).
QString GetProgramRegKey();
// Sets the kept instance key; an empty key makes the next GetInstanceRegKey build it anew.
void SetRegKeyOverride(const QString &key);

QString ReadRegString(const QString &key, const QString &name, const QString &def);
bool WriteRegString(const QString &key, const QString &name, const QString &value);
qint32 ReadRegInteger(const QString &key, const QString &name, qint32 def);
bool WriteRegInteger(const QString &key, const QString &name, qint32 value);
bool ReadRegBool(const QString &key, const QString &name, bool def);
bool WriteRegBool(const QString &key, const QString &name, bool value);

QString ReadProgRegString(const QString &name, const QString &def);
bool WriteProgRegString(const QString &name, const QString &value);

QString ReadInstRegString(const QString &name, const QString &def);
bool WriteInstRegString(const QString &name, const QString &value);
qint32 ReadInstRegInteger(const QString &name, qint32 def);
bool WriteInstRegInteger(const QString &name, qint32 value);
bool ReadInstRegBool(const QString &name, bool def);
bool WriteInstRegBool(const QString &name, bool value);
double ReadInstRegFloat(const QString &name, double def);
bool WriteInstRegFloat(const QString &name, double value);

// Integers under the instance key, written in the given order under one lock of the store.
bool WriteInstRegIntegers(std::initializer_list<std::pair<QString, qint32>> values);
// Integers under the instance key, read in the given order into the variables; stops with
// false at the first one that cannot be read (those read before it keep their new values).
bool ReadInstRegIntegers(std::initializer_list<std::pair<QString, qint32 *>> values);
