// The directory list frame: the entries of a served root directory with size and date,
// descent into subdirectories by double click, and a button back to the root. It never leaves
// the root: there is no "up" entry, and hidden entries are not listed.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;
class QTreeWidget;

// The size as text: below 1024 the number itself, else two decimals with " kB", " MB", " GB"
// or " TB" (binary multiples, the locale's decimal separator).
QString FormatFileSize(double size);
// The path with a final "/" (an empty path stays empty).
QString AddTrailingSlash(const QString &path);

class TDirList_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TDirList_Frame(QWidget *parent = nullptr);

    void SetRootDir(const QString &dir);
    void ShowCurrentDir();
    void RefreshList();
    // Fills the list with the entries of dir ("." and ".." and hidden entries left out), in
    // the order the file system gives them. A directory that cannot be read leaves it empty.
    void FillDirListView(QTreeWidget *list, const QString &dir);
    // The small images of the list: index 1 directories, index 2 files (set by the owner).
    void SetSmallImages(const QList<QIcon> &images) { m_images = images; }

    void Root_TBClick();
    void Dir_ListViewDblClick();

    QString CurrentDir;
    QString RootDir;

    QWidget *Top_Panel = nullptr;
    QToolButton *Root_TB = nullptr;
    QLabel *Root_Label = nullptr;
    QLabel *SubDir_Label = nullptr;
    QTreeWidget *Dir_ListView = nullptr;

    // The image index an item carries.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    // Width the path label is shortened to.
    static constexpr int PathLabelWidth = 400;

private:
    QList<QIcon> m_images;
};
