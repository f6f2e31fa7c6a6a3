/*
 * Keeps a small typed registry in one XML file, held in memory as a tree of keys and values.
 * Opening a key parses the file into the tree and remembers the path, not a pointer; the getters
 * then look that path up in the tree without touching the disk. Changes go through one routine,
 * which locks, parses the file afresh, applies a callback to that copy, saves it and makes it the
 * new tree. A key must be open before values are read, and open for writing before they are
 * changed.
 */
#include "platform/RegistryStore.h"

#include "platform/UserDb.h"
#include "platform/XmlList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// One value as it stands in the file: its type and data texts are kept as read, so a value
// this program cannot interpret is written back unchanged.
struct RegValue {
    QString name;
    QString type;     // "string", "integer", "boolean", "float"
    QString data;     // the text of the element
    QString encoding; // "" or "base64" (UTF-8 of the text, for texts XML cannot carry)
};

// Sub-keys sit behind unique_ptr, so a RegKey pointer stays valid while its parent's list grows;
// the parser's stack relies on that. Values are stored directly, so a pointer or reference to one
// dies with the next insertion or erase.
struct RegKey {
    QString name;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<RegKey>> keys;

    // Returns a non-owning pointer to the first match. The key is modifiable even from a const
    // parent, which lets find() serve both the readers and the mutating callbacks.
    RegKey *child(const QString &n) const
    {
        for (const auto &k : keys)
            if (k->name.compare(n, Qt::CaseInsensitive) == 0)
                return k.get();
        return nullptr;
    }
    // An existing key keeps its spelling: asking for "SOFTWARE" when "Software" is there returns
    // "Software" and adds nothing.
    RegKey *childOrNew(const QString &n)
    {
        if (RegKey *k = child(n))
            return k;
        keys.push_back(std::make_unique<RegKey>());
        keys.back()->name = n;
        return keys.back().get();
    }
    const RegValue *value(const QString &n) const
    {
        for (const auto &v : values)
            if (v.name.compare(n, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
    // The reference holds only until the next value is added to or erased from this key.
    RegValue &valueOrNew(const QString &n)
    {
        for (auto &v : values)
            if (v.name.compare(n, Qt::CaseInsensitive) == 0)
                return v;
        values.push_back(RegValue{n, {}, {}, {}});
        return values.back();
    }
};

// Anything without a case of its own falls through to the current-user name, so a new root would
// share that key until it gets its own case.
const char *rootName(TRegRootKey r)
{
    switch (r) {
    case HKEY_CURRENT_USER: break;
    }
    return "HKEY_CURRENT_USER";
}

// Characters that an XML 1.0 document cannot hold literally (or that a parser would not
// give back unchanged, such as CR).
bool xmlUnsafe(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const ushort u = c.unicode();
        // CR (0x0D) is caught here too: XML parsers turn a literal CR into a line feed, so it
        // would not come back as written.
        if (u < 0x20 && u != '\t' && u != '\n')
            return true;
        if (u == 0xFFFE || u == 0xFFFF)
            return true;
        // A valid pair such as D83D DE00 is accepted and its low half skipped; a half on its own
        // makes the text unsafe.
        if (c.isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Files already reported as damaged in this process, so a damaged file is logged once and
// not at every read.
QMutex g_warnMutex;
QSet<QString> g_warned;

// Serialises the read-modify-write cycles of all store objects of this process; the lock
// file serialises them between processes.
std::mutex g_writeMutex;

} // namespace

// The state behind one store object: tree is its view of the file, while hasKey, readOnly and path
// describe the open key. No RegKey pointer is kept here, because every load or write replaces the
// tree.
struct TRegistryStore::Impl {
    QString fileName;
    RegKey tree; // name-less top; its children are the roots
    bool damaged = false;
    QString lastError;
    // Needed beside path, since an empty path with hasKey set means the root key itself is open.
    bool hasKey = false;
    // Checked when values are written or deleted; CreateKey and DeleteKey take full paths and do
    // not look at it.
    bool readOnly = false;
    QStringList path; // parts below the root

    // Damage is not Unreadable: a damaged file still loads as Ok and is reported through the
    // separate flag. Unreadable means the file exists but could not be opened.
    enum class Load { Ok, Unreadable };

    // Parses what it can; anything after the first error is left out.
    static void parse(const QByteArray &bytes, RegKey &top, bool &damaged, QString &why)
    {
        damaged = false;
        if (bytes.trimmed().isEmpty())
            return; // an empty file is an empty store
        QXmlStreamReader r(bytes);
        // The chain of open elements: top for the document element, then one entry per open key.
        // Skipped elements and values consume their own end tag, so each end tag the loop sees
        // matches one entry.
        std::vector<RegKey *> stack;
        bool sawRoot = false;
        while (!r.atEnd()) {
            const auto tok = r.readNext();
            if (tok == QXmlStreamReader::StartElement) {
                const auto n = r.name();
                if (!sawRoot) {
                    sawRoot = true;
                    if (n != QLatin1String("registry")) {
                        // A wrong document element only marks the damage; its contents are still
                        // read as if it were the expected one.
                        damaged = true;
                        why = QStringLiteral("unexpected root element <%1>").arg(n.toString());
                    }
                    stack.push_back(&top);
                    continue;
                }
                if (n == QLatin1String("key")) {
                    const QString kn = r.attributes().value(QLatin1String("name")).toString();
                    if (kn.isEmpty()) {
                        damaged = true;
                        why = QStringLiteral("key without name at line %1").arg(r.lineNumber());
                        // Skips the nameless key with everything in it, so its values do not land
                        // in the parent key.
                        r.skipCurrentElement();
                        continue;
                    }
                    // The stack already counts top, so its size equals the level of the key about
                    // to open. With a limit of N, a key at level N passes and one at level N+1 is
                    // refused.
                    if (int(stack.size()) > XmlMaxDepth) {
                        // Nothing of such a file is taken, and nothing recurses that deep.
                        damaged = true;
                        why = QStringLiteral("keys nested deeper than %1 levels at line %2")
                                  .arg(XmlMaxDepth)
                                  .arg(r.lineNumber());
                        top = RegKey{};
                        return;
                    }
                    // Two key elements whose names differ only in case are merged into one key
                    // here.
                    stack.push_back(stack.back()->childOrNew(kn));
                } else if (n == QLatin1String("value") && stack.size() > 1) {
                    // The size test above demands an open key: a value directly under the document
                    // element counts as unexpected.
                    const auto a = r.attributes();
                    RegValue v{a.value(QLatin1String("name")).toString(),
                               a.value(QLatin1String("type")).toString(),
                               {},
                               a.value(QLatin1String("encoding")).toString()};
                    v.data = r.readElementText(QXmlStreamReader::SkipChildElements);
                    if (r.hasError())
                        break; // a value cut off by the damage is not taken
                    RegKey *k = stack.back();
                    // When a name occurs twice in one key, the later element replaces the earlier
                    // one, including its spelling.
                    k->valueOrNew(v.name) = v;
                } else {
                    damaged = true;
                    why = QStringLiteral("unexpected element <%1> at line %2").arg(n.toString()).arg(r.lineNumber());
                    r.skipCurrentElement();
                }
            } else if (tok == QXmlStreamReader::EndElement) {
                if (!stack.empty())
                    stack.pop_back();
            }
        }
        // Reached after a normal end as well as after the break above; a file that simply stops
        // short is reported here too, as a parser error.
        if (r.hasError()) {
            damaged = true;
            why = QStringLiteral("%1 at line %2, column %3")
                      .arg(r.errorString())
                      .arg(r.lineNumber())
                      .arg(r.columnNumber());
        }
    }

    Load loadInto(RegKey &top, bool &dmg, QByteArray *raw)
    {
        top = RegKey{};
        dmg = false;
        QFile f(fileName);
        // A missing file is an empty store, not an error, so the first write can start from
        // nothing.
        if (!f.exists())
            return Load::Ok;
        if (!f.open(QIODevice::ReadOnly)) {
            lastError = QStringLiteral("%1: read failed: %2").arg(fileName, f.errorString());
            qWarning("registry store: %s", qPrintable(lastError));
            return Load::Unreadable;
        }
        const QByteArray bytes = f.readAll();
        // Hands back the exact bytes that were parsed, so the backup made in mutate() matches what
        // was judged damaged.
        if (raw)
            *raw = bytes;
        QString why;
        parse(bytes, top, dmg, why);
        if (dmg) {
            QMutexLocker lk(&g_warnMutex);
            if (!g_warned.contains(fileName)) {
                g_warned.insert(fileName);
                qWarning("registry store: %s is damaged (%s); the readable values are kept", qPrintable(fileName),
                         qPrintable(why));
            }
        }
        return Load::Ok;
    }

    // loadInto() empties the tree before it opens the file, so after a failure the view is empty
    // while the open path stays set. The damaged flag changes only on success.
    bool reload()
    {
        bool dmg = false;
        if (loadInto(tree, dmg, nullptr) != Load::Ok)
            return false;
        damaged = dmg;
        return true;
    }

    // Walks from the root key down one part at a time. With no parts it returns the root key
    // itself, which is null in a store that has never been written.
    RegKey *find(const RegKey &top, const QString &root, const QStringList &parts) const
    {
        RegKey *k = top.child(root);
        for (const auto &p : parts) {
            if (!k)
                return nullptr;
            k = k->child(p);
        }
        return k;
    }

    // Looks the open key up anew at each call, so it yields null rather than a stale pointer when
    // a reload shows that the key is gone.
    RegKey *current(const QString &root) const { return hasKey ? find(tree, root, path) : nullptr; }

    // Empty parts are dropped: "\A\\B\" gives A and B, the same as "A\B".
    QStringList resolve(const QString &key) const
    {
        QStringList parts;
        for (const auto &p : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
            parts << p;
        return parts;
    }

    // Writes values before sub-keys and copies type, encoding and data as they stand. This is what
    // carries values of unknown type through a rewrite.
    static void writeKey(QXmlStreamWriter &w, const RegKey &k)
    {
        w.writeStartElement(QStringLiteral("key"));
        w.writeAttribute(QStringLiteral("name"), k.name);
        for (const auto &v : k.values) {
            w.writeStartElement(QStringLiteral("value"));
            w.writeAttribute(QStringLiteral("name"), v.name);
            w.writeAttribute(QStringLiteral("type"), v.type);
            if (!v.encoding.isEmpty())
                w.writeAttribute(QStringLiteral("encoding"), v.encoding);
            w.writeCharacters(v.data);
            w.writeEndElement();
        }
        for (const auto &c : k.keys)
            writeKey(w, *c);
        w.writeEndElement();
    }

    static QByteArray serialise(const RegKey &top)
    {
        QByteArray out;
        QXmlStreamWriter w(&out);
        // The indentation falls between elements, where parse() ignores text; the text inside a
        // value element is not padded.
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(2);
        w.writeStartDocument();
        w.writeStartElement(QStringLiteral("registry"));
        for (const auto &k : top.keys)
            writeKey(w, *k);
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

    bool saveBytes(const QString &fn, const QByteArray &bytes)
    {
        QSaveFile f(fn);
        // The order matters: commit() is reached only after a complete write. Otherwise the
        // QSaveFile is dropped uncommitted and the previous file stays in place.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            lastError = QStringLiteral("%1: write failed: %2").arg(fn, f.errorString());
            qWarning("registry store: %s", qPrintable(lastError));
            return false;
        }
        return true;
    }

    // Read-modify-write of the whole file under the lock. change() answers false to leave the
    // file untouched.
    bool mutate(const std::function<bool(RegKey &top)> &change)
    {
        std::lock_guard<std::mutex> guard(g_writeMutex);
        const QString dir = QFileInfo(fileName).absolutePath();
        // Must come before the lock, since the lock file is created in this same directory.
        if (!QDir().mkpath(dir)) {
            lastError = QStringLiteral("%1: cannot create the directory").arg(dir);
            qWarning("registry store: %s", qPrintable(lastError));
            return false;
        }
        QLockFile lock(fileName + QStringLiteral(".lock"));
        // Waits up to 10 seconds for another process. The mutex above is taken first, so threads
        // of this process queue there and do not use up this time.
        if (!lock.tryLock(10000)) {
            lastError = QStringLiteral("%1: lock failed (error %2)").arg(fileName).arg(int(lock.error()));
            qWarning("registry store: %s", qPrintable(lastError));
            return false;
        }
        // Changes are applied to a fresh parse, not to the object's own tree, which may be older
        // than what another instance has written since.
        RegKey fresh;
        bool dmg = false;
        QByteArray raw;
        if (loadInto(fresh, dmg, &raw) != Load::Ok)
            return false; // never overwrite what could not be read
        if (!change(fresh)) {
            // Nothing is saved, but the object still takes over the state just read. A callback
            // must therefore answer false only before it has altered top.
            tree = std::move(fresh);
            damaged = dmg;
            return false;
        }
        if (dmg) {
            bool same = false;
            QString err;
            // The damaged original has to be kept before the rewrite below; if that fails, the
            // write is given up and the file stays as it was. When same comes back true, no new
            // copy is written.
            if (!XmlKeepEarlierBad(fileName, raw, &same, &err)) {
                lastError = err;
                qWarning("registry store: %s", qPrintable(lastError));
                return false;
            }
            if (!same && !saveBytes(XmlBadFileName(fileName), raw))
                return false;
            qWarning("registry store: the damaged %s is kept as %s.bad", qPrintable(fileName), qPrintable(fileName));
        }
        if (!saveBytes(fileName, serialise(fresh))) {
            tree = std::move(fresh);
            damaged = dmg;
            return false;
        }
        tree = std::move(fresh);
        damaged = false;
        // Forgets the earlier report, so that new damage to the rewritten file is logged again.
        if (dmg) {
            QMutexLocker lk(&g_warnMutex);
            g_warned.remove(fileName);
        }
        // Only a successful write clears the text; a successful read leaves an older error
        // standing.
        lastError.clear();
        return true;
    }
};

// Leaves the file name empty; the public constructor and FromFile() fill it in before the object
// reaches a caller.
TRegistryStore::TRegistryStore() : d(std::make_unique<Impl>()) {}

TRegistryStore::TRegistryStore(const QString &programName) : TRegistryStore()
{
    d->fileName = DefaultFileName(programName);
}

// Does not touch the disk: the file is first read when a key is opened or tested, or on a reload
// or write.
TRegistryStore TRegistryStore::FromFile(const QString &fileName)
{
    TRegistryStore s;
    s.d->fileName = fileName;
    return s;
}

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Impl. A moved-from store has no Impl, so it may only be assigned to or destroyed.
TRegistryStore::~TRegistryStore() = default;
TRegistryStore::TRegistryStore(TRegistryStore &&) noexcept = default;
TRegistryStore &TRegistryStore::operator=(TRegistryStore &&) noexcept = default;

QString TRegistryStore::ConfigHome(const QString &programName)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME such as "conf" is ignored like an unset one, as the result would
    // otherwise depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = UserHomeDir() + QStringLiteral("/.config");
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("Karvento/") + programName + QLatin1Char('/');
}

QString TRegistryStore::DefaultFileName(const QString &programName)
{
    return ConfigHome(programName) + QStringLiteral("reg.xml");
}

QString TRegistryStore::FileName() const
{
    return d->fileName;
}

// Reloads first, so the answer reflects the file as it is now. The open key changes only at the
// end: after a failure the previously opened path and mode remain.
bool TRegistryStore::OpenKey(const QString &key, bool canCreate)
{
    const QStringList parts = d->resolve(key);
    const QString root = QLatin1String(rootName(m_root));
    if (!d->reload())
        return false;
    if (!d->find(d->tree, root, parts)) {
        if (!canCreate)
            return false;
        // Names are checked only when they are about to be created; parts that were found came out
        // of the file already.
        for (const auto &p : parts)
            if (xmlUnsafe(p)) {
                d->lastError = QStringLiteral("invalid key name");
                return false;
            }
        // Walks the path again on the copy read under the lock, so a key another process has
        // created meanwhile is reused, not doubled.
        const bool ok = d->mutate([&](RegKey &top) {
            RegKey *k = top.childOrNew(root);
            for (const auto &p : parts)
                k = k->childOrNew(p);
            return true;
        });
        if (!ok)
            return false;
    }
    d->path = parts;
    d->hasKey = true;
    d->readOnly = false;
    return true;
}

bool TRegistryStore::OpenKeyReadOnly(const QString &key)
{
    const QStringList parts = d->resolve(key);
    if (!d->reload() || !d->find(d->tree, QLatin1String(rootName(m_root)), parts))
        return false;
    d->path = parts;
    d->hasKey = true;
    d->readOnly = true;
    return true;
}

// There is nothing to flush, as each write has already gone to the file; the tree stays loaded.
void TRegistryStore::CloseKey()
{
    d->hasKey = false;
    d->readOnly = false;
    d->path.clear();
}

// Empty both when no key is open and when the root is open; HasCurrentKey() tells the two apart.
// The spelling is the one given at opening, not the one in the file.
QString TRegistryStore::CurrentPath() const
{
    return d->hasKey ? d->path.join(QLatin1Char('\\')) : QString();
}
bool TRegistryStore::HasCurrentKey() const
{
    return d->hasKey;
}
// Keeps the open path. If the key has vanished from the file, reads fail although HasCurrentKey()
// still answers true.
bool TRegistryStore::Reload()
{
    return d->reload();
}

// Refreshes the whole view, so values read from the open key afterwards can differ. False can also
// mean that the file could not be read.
bool TRegistryStore::KeyExists(const QString &key)
{
    const QStringList parts = d->resolve(key);
    return d->reload() && d->find(d->tree, QLatin1String(rootName(m_root)), parts) != nullptr;
}

// Does not open the key. An existing key also gives true, and the file is rewritten all the same.
bool TRegistryStore::CreateKey(const QString &key)
{
    const QStringList parts = d->resolve(key);
    if (parts.isEmpty())
        return false;
    for (const auto &p : parts)
        if (xmlUnsafe(p))
            return false;
    const QString root = QLatin1String(rootName(m_root));
    return d->mutate([&](RegKey &top) {
        RegKey *k = top.childOrNew(root);
        for (const auto &p : parts)
            k = k->childOrNew(p);
        return true;
    });
}

// Removes the key with everything below it. The open key is not closed: if it was deleted, reads
// fail, and the next value written creates it again.
bool TRegistryStore::DeleteKey(const QString &key)
{
    const QStringList parts = d->resolve(key);
    if (parts.isEmpty())
        return false;
    const QString root = QLatin1String(rootName(m_root));
    return d->mutate([&](RegKey &top) {
        // Finds the parent from all parts but the last: for "A\B\C" it is A\B. A single part gives
        // an empty list and so the root key.
        RegKey *parent = d->find(top, root, parts.mid(0, parts.size() - 1));
        if (!parent)
            return false;
        for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it)
            if ((*it)->name.compare(parts.last(), Qt::CaseInsensitive) == 0) {
                parent->keys.erase(it);
                return true;
            }
        return false;
    });
}

// Names come in file order from the loaded view; the list is also empty when no key is open.
QStringList TRegistryStore::GetKeyNames() const
{
    QStringList out;
    if (const RegKey *k = d->current(QLatin1String(rootName(m_root))))
        for (const auto &c : k->keys)
            out << c->name;
    return out;
}

QStringList TRegistryStore::GetValueNames() const
{
    QStringList out;
    if (const RegKey *k = d->current(QLatin1String(rootName(m_root))))
        for (const auto &v : k->values)
            out << v.name;
    return out;
}

bool TRegistryStore::ValueExists(const QString &name) const
{
    const RegKey *k = d->current(QLatin1String(rootName(m_root)));
    return k && k->value(name);
}

// Gives rdUnknown both for a missing value and for one with a type text not listed here;
// ValueExists() separates the two cases.
TRegDataType TRegistryStore::GetDataType(const QString &name) const
{
    const RegKey *k = d->current(QLatin1String(rootName(m_root)));
    const RegValue *v = k ? k->value(name) : nullptr;
    if (!v)
        return rdUnknown;
    if (v->type.compare(QLatin1String("string"), Qt::CaseInsensitive) == 0)
        return rdString;
    if (v->type.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0)
        return rdInteger;
    if (v->type.compare(QLatin1String("boolean"), Qt::CaseInsensitive) == 0)
        return rdBoolean;
    if (v->type.compare(QLatin1String("float"), Qt::CaseInsensitive) == 0)
        return rdFloat;
    return rdUnknown;
}

// False when no such value exists, in which case the file is not rewritten.
bool TRegistryStore::DeleteValue(const QString &name)
{
    if (!d->hasKey || d->readOnly)
        return false;
    const QString root = QLatin1String(rootName(m_root));
    const QStringList parts = d->path;
    return d->mutate([&](RegKey &top) {
        RegKey *k = d->find(top, root, parts);
        if (!k)
            return false;
        for (auto it = k->values.begin(); it != k->values.end(); ++it)
            if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
                k->values.erase(it);
                return true;
            }
        return false;
    });
}

// Data text of a value of the given type, decoded; false when it is missing or of another type.
static bool rawOf(const TRegistryStore &s, const TRegistryStore::Impl &d, TRegRootKey root, const QString &name,
                  TRegDataType want, QString &text)
{
    if (s.GetDataType(name) != want)
        return false;
    // No null checks are needed: the readers never ask for rdUnknown, so a matching type proves
    // that key and value were found in this same view.
    const RegValue *v = d.current(QLatin1String(rootName(root)))->value(name);
    if (v->encoding.isEmpty()) {
        text = v->data;
        return true;
    }
    // A value with another encoding cannot be read, but a rewrite still preserves it.
    if (v->encoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) != 0)
        return false;
    // One invalid character rejects the whole text, instead of yielding a partly decoded value.
    const auto dec = QByteArray::fromBase64Encoding(v->data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!dec)
        return false;
    text = QString::fromUtf8(*dec);
    return true;
}

// A value of the wanted type converted by conv (the text comes trimmed except for strings);
// false, with value unchanged, when it is missing, of another type or not convertible.
template <class T, class Conv>
static bool readAs(const TRegistryStore &s, const TRegistryStore::Impl &d, TRegRootKey root, const QString &name,
                   TRegDataType want, T &value, Conv conv)
{
    QString t;
    if (!rawOf(s, d, root, name, want, t))
        return false;
    // Blanks belong to a string but not to a number or Boolean, so an integer stored as " 42 "
    // reads as 42.
    const std::optional<T> v = conv(want == rdString ? t : t.trimmed());
    if (!v)
        return false;
    value = *v;
    return true;
}

// Types are not converted into each other: a value written as integer is not readable as a string.
bool TRegistryStore::ReadString(const QString &name, QString &value) const
{
    return readAs(*this, *d, m_root, name, rdString, value, [](const QString &t) { return std::optional<QString>(t); });
}

bool TRegistryStore::ReadInteger(const QString &name, qint32 &value) const
{
    return readAs(*this, *d, m_root, name, rdInteger, value, [](const QString &t) -> std::optional<qint32> {
        bool ok = false;
        // Base 10 is fixed, so "010" is 10 and "0x1F" fails; "2147483648" fails as well, being one
        // above the 32-bit maximum.
        const qint32 v = t.toInt(&ok, 10);
        return ok ? std::optional<qint32>(v) : std::nullopt;
    });
}

bool TRegistryStore::ReadBool(const QString &name, bool &value) const
{
    // Other texts, such as "yes" or "2", are refused rather than counted as true.
    return readAs(*this, *d, m_root, name, rdBoolean, value, [](const QString &t) -> std::optional<bool> {
        if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return std::nullopt;
    });
}

bool TRegistryStore::ReadFloat(const QString &name, double &value) const
{
    return readAs(*this, *d, m_root, name, rdFloat, value, [](const QString &t) -> std::optional<double> {
        bool ok = false;
        // Uses the C locale whatever the user's settings, so "1.5" converts and "1,5" does not.
        const double v = t.toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    });
}

// The shared path of the four writers. The checks come before mutate(), so a refused write touches
// neither the file nor the lock.
static bool writeValue(TRegistryStore::Impl &d, TRegRootKey rootKey, const QString &name, const QString &type,
                       const QString &text)
{
    if (!d.hasKey || d.readOnly) {
        d.lastError = QStringLiteral("no key open for writing");
        return false;
    }
    // Only the data can carry an encoding mark, so an unsafe name is refused where an unsafe text
    // is encoded.
    if (xmlUnsafe(name)) {
        d.lastError = QStringLiteral("invalid value name");
        return false;
    }
    RegValue nv{name, type, text, {}};
    if (xmlUnsafe(text)) {
        // For example "a", CR, "b" is stored as "YQ1i"; rawOf() turns it back when reading.
        nv.encoding = QStringLiteral("base64");
        nv.data = QString::fromLatin1(text.toUtf8().toBase64());
    }
    const QString root = QLatin1String(rootName(rootKey));
    const QStringList parts = d.path;
    return d.mutate([&](RegKey &top) {
        // The key may have been removed by another instance meanwhile: create it again.
        RegKey *k = top.childOrNew(root);
        for (const auto &p : parts)
            k = k->childOrNew(p);
        RegValue &v = k->valueOrNew(name);
        // Keeps the spelling already in the file: writing "width" over "Width" replaces type, data
        // and encoding but leaves the name "Width".
        const QString keep = v.name.isEmpty() ? name : v.name;
        v = nv;
        v.name = keep;
        return true;
    });
}

bool TRegistryStore::WriteString(const QString &name, const QString &value)
{
    return writeValue(*d, m_root, name, QStringLiteral("string"), value);
}

bool TRegistryStore::WriteInteger(const QString &name, qint32 value)
{
    return writeValue(*d, m_root, name, QStringLiteral("integer"), QString::number(value));
}

bool TRegistryStore::WriteBool(const QString &name, bool value)
{
    return writeValue(*d, m_root, name, QStringLiteral("boolean"), value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegistryStore::WriteFloat(const QString &name, double value)
{
    // 17 significant digits are enough for any finite double to read back as the same number; 0.1
    // is stored as "0.10000000000000001".
    return writeValue(*d, m_root, name, QStringLiteral("float"), QString::number(value, 'g', 17));
}

// Describes the last load or write, not the file at this moment; a successful rewrite resets it.
bool TRegistryStore::Damaged() const
{
    return d->damaged;
}
QString TRegistryStore::LastError() const
{
    return d->lastError;
}
