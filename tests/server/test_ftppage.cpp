// The server's FTP page in process: the refresh of its directory list that every FTP listing
// asks for.
#include "engine/clserv_actions.h"
#include "core/ui/fr_dirlist.h"
#include "server/fr_ftpserver.h"
#include "server/srvsettings.h"
#include "tests/common/testutil.h"

#include <QAbstractItemModel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(FtpPageList, ListingsRefreshTheListOffTheGuiThreadOnceAndOnlyOnChange)
{
    QTemporaryDir t;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(zeltest::writeFile(t.path() + QStringLiteral("/f%1.txt").arg(i), "x"));
    TClSvrSettings settings;
    settings.FtpRoot = t.path() + QLatin1Char('/');
    {
        TFtpServer_Frame f(settings);
        f.InitFrame();
        QTreeWidget *list = f.DirList_Frame1->Dir_ListView;
        ASSERT_EQ(list->topLevelItemCount(), 300);
        int rebuilds = 0;
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++rebuilds; });
        // A burst of listings (each posts the action): the handler returns at once, the list
        // untouched; the directory is read elsewhere, and as nothing changed the list stays.
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(f.HandleAction(SrvActFtpDirChanged, 0));
        EXPECT_EQ(rebuilds, 0);
        ASSERT_TRUE(zeltest::waitFor([&] { return !f.DirRefreshPending(); }, 60000));
        EXPECT_EQ(rebuilds, 0);
        EXPECT_EQ(list->topLevelItemCount(), 300);
        // A change shows up, the burst folded into few rebuilds.
        ASSERT_TRUE(zeltest::writeFile(t.path() + QStringLiteral("/new.txt"), "new"));
        for (int i = 0; i < 100; ++i)
            f.HandleAction(SrvActFtpDirChanged, 0);
        ASSERT_TRUE(zeltest::waitFor([&] { return !f.DirRefreshPending(); }, 60000));
        EXPECT_EQ(list->topLevelItemCount(), 301);
        EXPECT_EQ(list->findItems(QStringLiteral("new.txt"), Qt::MatchExactly).size(), 1);
        EXPECT_GE(rebuilds, 1);
        EXPECT_LE(rebuilds, 2);
        // Refreshes still asked for when the frame goes are dropped with it.
        f.HandleAction(SrvActFtpDirChanged, 0);
        f.HandleAction(SrvActFtpDirChanged, 0);
    }
}

} // namespace
