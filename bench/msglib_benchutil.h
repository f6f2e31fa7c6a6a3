// What the message library benchmarks (msglib_dialog_bench.cpp, msglib_editor_bench.cpp) share:
// the resident set of the process, a paint that has gone through, the generated library of N
// messages in 100 categories they are measured on, and the stock Qt tree of the peer side. Header only (each bench is one program
// built by its script).
#pragma once

#include "core/gen_datadefs.h"
#include "engine/msglibfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <QWidget>

namespace msglibbench {

// VmRSS of this process in KiB (0 when unknown).
inline long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Pending events handled, the widget painted, and the events that caused handled too.
inline void paint(QWidget *w)
{
    QCoreApplication::processEvents();
    w->repaint();
    QCoreApplication::processEvents();
}

// Writes a library of cats categories ("category <c>") with total / cats messages each
// ("msg_<c>_<m>", hex data, "info <m>"); with textEveryOther every second message is a text
// message. Answers whether the file was written.
inline bool writeBenchLibrary(const QString &file, int total, int cats, bool textEveryOther)
{
    QList<PMsgListEntry> lib;
    for (int c = 0; c < cats; ++c) {
        auto *cat = new TMsgListEntry;
        InitMsgListEntry(cat);
        cat->bCat = true;
        cat->sName = QStringLiteral("category %1").arg(c);
        lib.append(cat);
        for (int m = 0; m < total / cats; ++m) {
            auto *e = new TMsgListEntry;
            InitMsgListEntry(e);
            e->sName = QStringLiteral("msg_%1_%2").arg(c).arg(m);
            e->sData = QStringLiteral("0A0B0C%1FF").arg(c * 100000 + m, 8, 16, QLatin1Char('0')).toUpper();
            e->sInfo = QStringLiteral("info %1").arg(m);
            e->bText = textEveryOther && (m % 2) == 0;
            lib.append(e);
        }
    }
    const bool ok = WriteMsgLibrary(file, &lib);
    ClearMsgEntries(&lib);
    return ok;
}

// The stock Qt tree of the peer side: the categories with their messages as rows of name,
// kind (textLetter for a text message, "B" else), data (column dataHeader) and info.
inline QStandardItemModel *stockTree(const QList<PMsgListEntry> &lib, const QString &dataHeader, const char *textLetter)
{
    auto *model = new QStandardItemModel(0, 4);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("B/A"), dataHeader, QStringLiteral("Info")});
    QStandardItem *catItem = nullptr;
    for (PMsgListEntry e : lib) {
        if (e->bCat) {
            catItem = new QStandardItem(e->sName);
            model->appendRow({catItem, new QStandardItem, new QStandardItem, new QStandardItem});
        } else if (catItem) {
            catItem->appendRow({new QStandardItem(e->sName), new QStandardItem(e->bText ? textLetter : "B"),
                                new QStandardItem(e->sData), new QStandardItem(e->sInfo)});
        }
    }
    return model;
}

} // namespace msglibbench
