// TDynLib on a small library built for the tests.
#include "platform/DynLib.h"
#include "tests/common/testutil.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString fixtureLib()
{
    return zeltest::fixtureDir() + "/libzelfix_dynlib.so";
}

TEST(DynLib, LoadLookUpAndUnload)
{
    ASSERT_TRUE(QFile::exists(fixtureLib())) << fixtureLib().toStdString();
    TDynLib lib;
    EXPECT_FALSE(lib.Loaded());
    ASSERT_TRUE(lib.Load(fixtureLib())) << lib.LastError().toStdString();
    EXPECT_TRUE(lib.LastError().isEmpty());
    auto add = lib.Resolve<int (*)(int, int)>("zelfix_add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 40), 42);
    auto count = lib.Resolve<int (*)()>("zelfix_count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(), 2);

    // an unknown entry point gives nullptr and the loader's text
    EXPECT_EQ(lib.Symbol(QString("no_such_entry")), nullptr);
    EXPECT_TRUE(lib.LastError().contains("no_such_entry")) << lib.LastError().toStdString();

    EXPECT_TRUE(lib.Unload());
    EXPECT_FALSE(lib.Loaded());
    EXPECT_EQ(lib.Symbol("zelfix_add"), nullptr);
    EXPECT_FALSE(lib.Unload());

    // a fresh load starts with fresh library state: the unload really happened
    {
        TDynLib again(fixtureLib());
        ASSERT_TRUE(again.Loaded());
        EXPECT_EQ(again.Resolve<int (*)()>("zelfix_count")(), 1);
        TDynLib moved(std::move(again));
        EXPECT_FALSE(again.Loaded());
        EXPECT_TRUE(moved.Loaded());
        EXPECT_EQ(moved.Resolve<int (*)()>("zelfix_count")(), 2);
    }
}

TEST(DynLib, LoadFailuresReportTheLoaderText)
{
    zeltest::TempHome home;
    TDynLib lib;
    EXPECT_FALSE(lib.Load(home.file("missing.so")));
    EXPECT_TRUE(lib.LastError().contains("missing.so")) << lib.LastError().toStdString();

    const QString junk = home.file("junk.so");
    ASSERT_TRUE(zeltest::writeFile(junk, "this is no shared object"));
    EXPECT_FALSE(lib.Load(junk));
    EXPECT_FALSE(lib.LastError().isEmpty());
    EXPECT_FALSE(lib.Loaded());
    EXPECT_FALSE(lib.Load(QString()));
}

} // namespace
