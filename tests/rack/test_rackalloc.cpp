// The index allocator and the rack: numbering, default names, the processor file of each rack.
#include "core/gen_listfiles.h"
#include "rack/cl_Id.h"
#include "rack/cl_ZelRack.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/rackdefs.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

struct TAllocStep {
    const char *Op; // "a" alloc (expect Value), "r" reserve Value, "n" next free is Value, "u" Value numbers used
    qint32 Value;
};

void runSteps(TUniqueID &id, std::initializer_list<TAllocStep> steps)
{
    int k = 0;
    for (const TAllocStep &s : steps) {
        const std::string op = s.Op;
        if (op == "a") {
            EXPECT_EQ(id.Alloc(), s.Value) << "step " << k;
        } else if (op == "r") {
            id.Reserve(s.Value);
        } else if (op == "n") {
            EXPECT_EQ(id.NextFree(), s.Value) << "step " << k;
        } else if (op == "u") {
            EXPECT_EQ(id.UsedCount(), s.Value) << "step " << k;
        }
        ++k;
    }
}

class RackFiles : public ::testing::Test {
protected:
    void SetUp() override { RackConfigDir() = m_home.path() + QStringLiteral("/"); }
    void TearDown() override { RackConfigDir().clear(); }
    zeltest::TempHome m_home;
};

} // namespace

TEST(RackAllocator, NumbersAreNeverHandedOutTwice)
{
    // A deleted rack keeps its number: after 0, 1, 2 the next is 3.
    TUniqueID a(0);
    runSteps(a, {{"a", 0}, {"a", 1}, {"a", 2}, {"a", 3}, {"n", 4}});
    // Reserve(7) on an allocator made for 3: the gap below 7 is handed out lowest first.
    TUniqueID b(2);
    runSteps(b, {{"u", 0},
                 {"a", 0},
                 {"r", 7},
                 {"u", 2},
                 {"a", 1},
                 {"a", 2},
                 {"a", 3},
                 {"r", 4},
                 {"a", 5},
                 {"a", 6},
                 {"a", 8},
                 {"n", 9}});
    // A stored "UniqueID" reserves nothing; the numbers read back are reserved.
    TUniqueID c(10);
    runSteps(c, {{"r", 4}, {"r", 9}, {"a", 0}, {"n", 1}, {"r", -1}, {"r", 1}, {"a", 2}});
    EXPECT_TRUE(c.IsUsed(9));
    EXPECT_FALSE(c.IsUsed(5));
    EXPECT_FALSE(c.IsUsed(-1));
}

namespace {

// The resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() > 1 ? v[1].toLongLong() * 4096 : -1;
}

} // namespace

TEST(RackAllocator, TheLargestNumbersCostNoMoreThanTheSmallOnes)
{
    // A list file may hold any ID up to 2147483647: the memory follows the numbers in use.
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    TUniqueID id(2147483647);
    runSteps(id, {{"r", 2147483647}, {"r", 2147483646}, {"a", 0}, {"r", 1}, {"a", 2}, {"n", 3}, {"u", 5}});
    EXPECT_TRUE(id.IsUsed(2147483647));
    EXPECT_FALSE(id.IsUsed(2147483645));
    // A flag per number up to the largest would hold 256 MB.
    EXPECT_LT(residentBytes() - before, qint64(16) << 20);
}

TEST_F(RackFiles, ThirdRackNameAndProcessorFileFollowPositionAndNumber)
{
    TZelRack r0(0, 4), r2(2, 9);
    EXPECT_EQ(r0.Name(), "ZelRack-000");
    EXPECT_EQ(r2.Name(), "ZelRack-002");
    EXPECT_EQ(r2.ClSvrPreProcFn, RackConfigDir() + "ClSvrProcs_9.xml");
    EXPECT_EQ(r2.ClientServerPreProcList.size(), 6);
    EXPECT_EQ(r2.GetClSvrProc(5), r2.ClientServerPreProcList.at(5));
    EXPECT_EQ(r2.GetClSvrProc(6), nullptr);
}

TEST_F(RackFiles, ProcessorFileIsTheRacksOwnAndStartsOnceFromItsPosition)
{
    // A file of an earlier version, named by position 1, with 8 assignments (the count tells the
    // files apart).
    {
        QList<PClSvrPreProcessor> l;
        AddDefaultClSvrProcs(&l);
        AddDefaultClSvrProcs(&l);
        while (l.size() < 8)
            l.append(new TClSvrPreProcessor);
        ASSERT_TRUE(WriteClSvrProcsXml(RackConfigDir() + "ClSvrProcs_1.xml", &l));
        ClearClSvrProcList(&l);
    }
    {
        TZelRack r(1, 7);
        ASSERT_EQ(r.ClientServerPreProcList.size(), 8);
        delete r.ClientServerPreProcList.takeLast();
    }
    EXPECT_TRUE(QFile::exists(RackConfigDir() + "ClSvrProcs_7.xml"));
    // The next start reads its own file, whatever its position; another rack at position 1
    // without a file of its own starts from the old one.
    TZelRack again(0, 7);
    EXPECT_EQ(again.ClientServerPreProcList.size(), 7);
    TZelRack other(1, 8);
    EXPECT_EQ(other.ClientServerPreProcList.size(), 8);
}

TEST_F(RackFiles, DeleteClientOfAnotherRackChangesNothing)
{
    TZelRack a(0, 0), b(1, 1);
    for (qint32 idx : {2, 3}) {
        auto s = std::make_unique<TRackClientListEntry>();
        s->Index = idx;
        s->Client = std::make_unique<TZelRackClient>(a.ClientCount(), 0, idx, &a);
        a.AppendClient(std::move(s));
    }
    EXPECT_FALSE(b.DeleteClient(2));
    EXPECT_EQ(a.ClientCount(), 2);
    EXPECT_TRUE(a.DeleteClient(2));
    ASSERT_EQ(a.ClientCount(), 1);
    EXPECT_EQ(a.ClientAt(0)->Index, 3);
    EXPECT_EQ(a.ClientAt(0)->Rack, &a);
}
