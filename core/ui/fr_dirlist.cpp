/*
 * Lists one directory at a time in a three-column tree and moves down through it by double click.
 * RootDir stays as SetRootDir left it, while CurrentDir follows the user; the list is refilled
 * from one of the two, and the path label shows CurrentDir. Each change of directory therefore has
 * three parts: set CurrentDir, fill the list, show the path. The text in the size column also
 * tells directories from files when a row is double-clicked.
 */
#include "core/ui/fr_dirlist.h"

#include "core/ui/frm_shared.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Each limit is tested from the smallest up, so the first match gives the unit: 1536 is past 1024
// and becomes 1.50 kB in a locale with a decimal point. Sizes beyond the last limit stay in TB,
// however large.
QString FormatFileSize(double size)
{
    const QLocale loc;
    constexpr double KiB = 1024.0;
    // Plain byte counts are printed as whole numbers, without the locale's formatting.
    if (size < KiB)
        return QString::number(qint64(size));
    if (size < KiB * KiB)
        return loc.toString(size / KiB, 'f', 2) + QStringLiteral(" kB");
    if (size < KiB * KiB * KiB)
        return loc.toString(size / (KiB * KiB), 'f', 2) + QStringLiteral(" MB");
    if (size < KiB * KiB * KiB * KiB)
        return loc.toString(size / (KiB * KiB * KiB), 'f', 2) + QStringLiteral(" GB");
    return loc.toString(size / (KiB * KiB * KiB * KiB), 'f', 2) + QStringLiteral(" TB");
}

// A path that already ends in a slash is returned unchanged, so repeated calls never double it.
QString AddTrailingSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

TDirList_Frame::TDirList_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DirList_Frame"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    Top_Panel->setFixedHeight(26);
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(4, 0, 4, 0);
    Root_TB = new QToolButton(Top_Panel);
    Root_TB->setObjectName(QStringLiteral("Root_TB"));
    Root_TB->setToolTip(QStringLiteral("goto Root"));
    Root_TB->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    Root_TB->setAutoRaise(true);
    top->addWidget(Root_TB);
    top->addWidget(new QLabel(QStringLiteral("Path: "), Top_Panel));
    Root_Label = new QLabel(Top_Panel);
    Root_Label->setObjectName(QStringLiteral("Root_Label"));
    QFont bold = Root_Label->font();
    bold.setBold(true);
    Root_Label->setFont(bold);
    top->addWidget(Root_Label);
    SubDir_Label = new QLabel(Top_Panel);
    SubDir_Label->setObjectName(QStringLiteral("SubDir_Label"));
    // The stretch gives this label the spare width and keeps the path next to its caption.
    top->addWidget(SubDir_Label, 1);
    main->addWidget(Top_Panel);

    Dir_ListView = new QTreeWidget(this);
    Dir_ListView->setObjectName(QStringLiteral("Dir_ListView"));
    Dir_ListView->setRootIsDecorated(false);
    Dir_ListView->setColumnCount(3);
    Dir_ListView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date/Time")});
    Dir_ListView->setColumnWidth(0, 200);
    Dir_ListView->setColumnWidth(1, 100);
    Dir_ListView->setColumnWidth(2, 371);
    Dir_ListView->header()->setStretchLastSection(true);
    Dir_ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Dir_ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    Dir_ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    main->addWidget(Dir_ListView, 1);

    connect(Root_TB, &QToolButton::clicked, this, [this] { Root_TBClick(); });
    connect(Dir_ListView, &QTreeWidget::itemDoubleClicked, this, [this] { Dir_ListViewDblClick(); });
}

void TDirList_Frame::SetRootDir(const QString &dir)
{
    // The root button returns to this value, so it is kept apart from CurrentDir, which changes
    // with each descent.
    RootDir = dir;
    CurrentDir = dir;
    FillDirListView(Dir_ListView, dir);
    ShowCurrentDir();
}

void TDirList_Frame::ShowCurrentDir()
{
    // Shortened as the other path labels are, so a long root never widens the frame; the
    // whole path is the tool tip.
    ShowShortPath(Root_Label, CurrentDir, PathLabelWidth);
}

void TDirList_Frame::RefreshList()
{
    // Reads the current directory again without touching the path label, as CurrentDir stays the
    // same.
    FillDirListView(Dir_ListView, CurrentDir);
}

void TDirList_Frame::FillDirListView(QTreeWidget *list, const QString &dir)
{
    if (!list)
        return;
    const QString path = AddTrailingSlash(dir);
    // Clearing deletes the old items, so no item pointer taken before this call may be used after
    // it.
    list->clear();
    // Painting is held back while rows are added one by one, and must be switched on again at the
    // end.
    list->setUpdatesEnabled(false);
    // QDir takes an empty path as the program's working directory; this test keeps the list empty
    // instead.
    if (!path.isEmpty()) {
        const QDir d(path);
        const QFileInfoList entries = d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &fi : entries) {
            // The filter omits entries the system marks as hidden; this also drops dot names where
            // a leading dot does not make a file hidden.
            if (fi.fileName().startsWith(QLatin1Char('.')))
                continue;
            // Constructing the item with the list as parent appends it and gives the list
            // ownership.
            auto *item = new QTreeWidgetItem(list);
            item->setText(0, fi.fileName());
            const int image = fi.isDir() ? 1 : 2;
            item->setData(0, ImageIndexRole, image);
            // The icon is optional: with a shorter image list the row still appears, and the index
            // stays readable under ImageIndexRole.
            if (image < m_images.size())
                item->setIcon(0, m_images.at(image));
            // The two dashes are more than display text: the double click handler recognises a
            // directory by them. A formatted size never equals them.
            item->setText(1, fi.isDir() ? QStringLiteral("--") : FormatFileSize(double(fi.size())));
            // The C locale keeps month names and am/pm in English whatever the user's settings,
            // unlike the size, which follows the default locale.
            item->setText(2, QLocale::c().toString(fi.lastModified(), QStringLiteral("dd MMM yyyy hh:mm ap")));
        }
    }
    list->setUpdatesEnabled(true);
}

void TDirList_Frame::Root_TBClick()
{
    FillDirListView(Dir_ListView, RootDir);
    CurrentDir = RootDir;
    ShowCurrentDir();
}

// Works on the current item, not on one passed by the signal, so it can also be called directly;
// without a selected row it just shows the path again.
void TDirList_Frame::Dir_ListViewDblClick()
{
    QTreeWidgetItem *item = Dir_ListView->currentItem();
    if (item && item->isSelected() && item->text(1) == QLatin1String("--")) {
        // The path is built before the refill deletes the item. From "/srv" and "docs" it becomes
        // "/srv/docs/", and the final slash is not doubled on the next descent.
        CurrentDir = AddTrailingSlash(CurrentDir) + item->text(0) + QLatin1Char('/');
        FillDirListView(Dir_ListView, CurrentDir);
    }
    ShowCurrentDir();
}
