// The per-user typed key/value store "reg.xml": a tree of keys named by paths with "\"
// between the parts, each key holding named values of the types string, 32-bit integer,
// Boolean and floating point. Key and value names compare case-insensitively and keep the
// case they were created with.
//
// One file per program and user, shared by all running instances of that program:
//   $XDG_CONFIG_HOME/Karvento/<Program>/reg.xml, else $HOME/.config/Karvento/<Program>/reg.xml
// (HOME from the user database when unset). The directory is created on the first write.
//
// Reads never create anything; a store object sees the file as it was at its last OpenKey,
// Reload or write. Every write is a read-modify-write of the whole file under a QLockFile
// beside it ("reg.xml.lock") and replaces the file atomically, so a write is in the file
// when it returns and two instances writing different keys keep both.
//
// A damaged file never crashes the store: everything readable up to the damage still reads.
// Before the store rewrites a damaged file it keeps the original as "reg.xml.bad" (an earlier
// "reg.xml.bad" moves to the first free "reg.xml.bad.<n>"). Keys nested deeper than
// XmlMaxDepth levels make the whole file damaged: nothing of it is read. A file that exists
// but cannot be read is never overwritten. Failures are logged (qWarning) and
// reported as false; nothing raises.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

enum TRegDataType { rdUnknown = 0, rdString, rdInteger, rdBoolean, rdFloat };

// The store holds the current user's values only; the root exists so that code reads as
// "root key, open key, read value".
enum TRegRootKey { HKEY_CURRENT_USER = 1 };

class TRegistryStore {
public:
    // The store of the given program at its per-user location (DefaultFileName).
    explicit TRegistryStore(const QString &programName);
    // The store kept in an explicit file.
    static TRegistryStore FromFile(const QString &fileName);
    ~TRegistryStore();
    TRegistryStore(TRegistryStore &&) noexcept;
    TRegistryStore &operator=(TRegistryStore &&) noexcept;
    TRegistryStore(const TRegistryStore &) = delete;
    TRegistryStore &operator=(const TRegistryStore &) = delete;

    // The per-user application-configuration directory of a program (with a trailing "/")
    // and the store file in it.
    static QString ConfigHome(const QString &programName);
    static QString DefaultFileName(const QString &programName);
    QString FileName() const;

    void SetRootKey(TRegRootKey root) { m_root = root; }
    TRegRootKey RootKey() const { return m_root; }

    // Opens a key. Every path is taken from the root (a leading "\" is allowed), whatever key
    // is open. With canCreate a missing key is created (written to the file at once); without
    // it a missing key fails. OpenKeyReadOnly never creates and leaves the key open for
    // reading only.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    // Path of the open key without the root ("SOFTWARE\Karvento\..."), empty when none.
    QString CurrentPath() const;
    bool HasCurrentKey() const;

    // Re-reads the file (a store object otherwise keeps the view of its last open or write).
    bool Reload();

    bool KeyExists(const QString &key);
    bool CreateKey(const QString &key);
    bool DeleteKey(const QString &key);
    QStringList GetKeyNames() const;   // sub-keys of the open key
    QStringList GetValueNames() const; // values of the open key

    bool ValueExists(const QString &name) const;
    TRegDataType GetDataType(const QString &name) const;
    bool DeleteValue(const QString &name);

    // Reads answer false (value unchanged) when no key is open, the value is missing, has
    // another type or cannot be converted.
    bool ReadString(const QString &name, QString &value) const;
    bool ReadInteger(const QString &name, qint32 &value) const;
    bool ReadBool(const QString &name, bool &value) const;
    bool ReadFloat(const QString &name, double &value) const;

    // Writes answer false when no key is open for writing or the file could not be written.
    bool WriteString(const QString &name, const QString &value);
    bool WriteInteger(const QString &name, qint32 value);
    bool WriteBool(const QString &name, bool value);
    bool WriteFloat(const QString &name, double value);

    // True when the last read of the file met damage (it is then kept as ".bad" before
    // the next write rewrites it).
    bool Damaged() const;
    QString LastError() const;

    struct Impl;

private:
    TRegistryStore();
    std::unique_ptr<Impl> d;
    TRegRootKey m_root = HKEY_CURRENT_USER;
};
