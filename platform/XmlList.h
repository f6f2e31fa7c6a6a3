// Helpers for the suite's XML list files: a root element holding one element per record, each
// field of a record a child element with one text child. Files are UTF-8 with the declaration
// <?xml version="1.0" encoding="UTF-8"?> and two-space indentation.
//
// Reading: XmlListOpen parses a file and tells ok / missing / unreadable / parse error (with line
// and column). Each field is read on its own: a field that is missing, empty or cannot be
// converted leaves the caller's value as it was. Field texts round-trip exactly, including
// tabs, CR, LF, leading and trailing blanks and non-ASCII text.
//
// Writing: XmlListNewDocument + XmlAddRecord + XmlAdd* build the document; XmlListSave writes it
// whole or not at all (QSaveFile). Flags are written "0"/"1", integers in decimal, enumerations
// by ordinal.
//
// The .bad rule: when a file fails to parse (or exists but cannot be read), the reader
// remembers its path (process-wide, thread-safe). The first save to that path afterwards first
// copies the damaged original to "<name>.bad" beside it; when that copy fails the save is
// refused, so a user's list is never replaced by an empty or partial one without its original
// being kept. An earlier "<name>.bad" is kept too: it moves to the first free
// "<name>.bad.<n>" (1, 2, ...), so "<name>.bad" is always the latest damaged original.
//
// Depth: a file whose elements nest deeper than XmlMaxDepth levels is refused as a parse error
// (nothing of it is loaded); the list files hold three levels, so only a damaged or hostile
// file gets there. Nothing here recurses per level.
//
// All routines are safe to call from any thread (each on its own documents).
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QtGlobal>

constexpr int XmlMaxDepth = 256;

enum class TXmlLoadStatus {
    Ok,         // parsed; Root is the root element
    Missing,    // no such file (reads as an empty list)
    ReadError,  // exists but cannot be read (ErrorText says why)
    ParseError, // not well-formed XML (ErrorText, Line, Column)
};

struct TXmlListLoad {
    TXmlLoadStatus Status = TXmlLoadStatus::Missing;
    QString ErrorText; // for ParseError: "line <l>, column <c>: <message>"
    int Line = 0;
    int Column = 0;
    QDomDocument Doc;
    QDomElement Root; // null unless Status is Ok
    bool Ok() const { return Status == TXmlLoadStatus::Ok; }
};

// Parses fileName. A parse or read failure marks the path for the .bad rule.
TXmlListLoad XmlListOpen(const QString &fileName);
// The same for text already in memory (no file, no .bad mark).
TXmlListLoad XmlListParse(const QByteArray &data);

// The record elements below root in document order: every child element, or only those named
// tag when tag is not empty.
QList<QDomElement> XmlRecords(const QDomElement &root, const QString &tag = QString());
// The first child element of rec named field (null when none).
QDomElement XmlField(const QDomElement &rec, const QString &field);
// True when rec has a child element named field.
bool XmlHasField(const QDomElement &rec, const QString &field);

// Field readers: return true and set value when the field exists, is not empty and converts;
// otherwise return false and leave value unchanged.
bool XmlReadString(const QDomElement &rec, const QString &field, QString &value);
bool XmlReadInt(const QDomElement &rec, const QString &field, qint32 &value);    // decimal
bool XmlReadInt64(const QDomElement &rec, const QString &field, qint64 &value);  // decimal
bool XmlReadBool(const QDomElement &rec, const QString &field, bool &value);     // "0" / "1"
bool XmlReadDouble(const QDomElement &rec, const QString &field, double &value); // C locale
// Enumeration by ordinal: accepted when 0 <= ordinal < count.
bool XmlReadOrdinal(const QDomElement &rec, const QString &field, int &value, int count);
template <typename E>
bool XmlReadEnum(const QDomElement &rec, const QString &field, E &value, int count)
{
    int v = static_cast<int>(value);
    if (!XmlReadOrdinal(rec, field, v, count))
        return false;
    value = static_cast<E>(v);
    return true;
}

// A new document holding only the root element rootName (returned through root).
QDomDocument XmlListNewDocument(const QString &rootName, QDomElement &root);
// Appends an empty record element named tag to root and returns it.
QDomElement XmlAddRecord(QDomElement &root, const QString &tag);
// Append one field element with one text child to rec.
QDomElement XmlAddString(QDomElement &rec, const QString &field, const QString &value);
QDomElement XmlAddInt(QDomElement &rec, const QString &field, qint32 value);
QDomElement XmlAddInt64(QDomElement &rec, const QString &field, qint64 value);
QDomElement XmlAddBool(QDomElement &rec, const QString &field, bool value);
QDomElement XmlAddDouble(QDomElement &rec, const QString &field, double value);
template <typename E>
QDomElement XmlAddEnum(QDomElement &rec, const QString &field, E value)
{
    return XmlAddInt(rec, field, static_cast<qint32>(value));
}

// The document as the files hold it (declaration, two-space indentation, UTF-8).
QByteArray XmlListSerialise(const QDomDocument &doc);
// Writes doc to fileName atomically, applying the .bad rule first. ownerOnly creates and
// rewrites the file 0600. False with error text on failure; the old file is then unchanged.
bool XmlListSave(const QDomDocument &doc, const QString &fileName, QString *error = nullptr, bool ownerOnly = false);
// The same for a list its caller has already serialised (data is the whole file).
bool XmlListSaveBytes(const QByteArray &data, const QString &fileName, QString *error = nullptr,
                      bool ownerOnly = false);

// The .bad marks, for callers that read a list file by other means.
void XmlMarkDamaged(const QString &fileName);
bool XmlIsMarkedDamaged(const QString &fileName);
void XmlClearDamaged(const QString &fileName);
// "<fileName>.bad".
QString XmlBadFileName(const QString &fileName);
// Makes room for a new "<fileName>.bad" holding data: an earlier one with other bytes moves to
// the first free "<fileName>.bad.<n>". False (with error text) when it cannot be moved; true
// with *same set when the earlier one already holds exactly data.
bool XmlKeepEarlierBad(const QString &fileName, const QByteArray &data, bool *same, QString *error);
