// Data-processor plug-ins: the call routines against the built test plug-ins (echo, upper
// case, failing, null buffer, length 0, slow, partial), the output-buffer contract, calls
// from two threads at once, and loading a processor's own copy.
#include "engine/cl_dataproc.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QString pluginPath(const char *kind)
{
    return zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_") + QLatin1String(kind) + QStringLiteral(".so");
}

TLibHandle loadPlugin(const char *kind)
{
    auto lib = std::make_shared<TDynLib>(pluginPath(kind));
    EXPECT_TRUE(lib->Loaded()) << kind << ": " << lib->LastError().toStdString();
    return lib;
}

const QByteArray Untouched("untouched");

struct CallCase {
    const char *name;
    const char *plugin; // nullptr: no library
    QByteArray msg;
    const char *params;
    qint32 result;
    QByteArray output; // what Output holds afterwards (Untouched: left as it was)
};

void PrintTo(const CallCase &c, std::ostream *os)
{
    *os << c.name;
}

class DataProcCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(DataProcCall, ResultAndOutput)
{
    const CallCase &c = GetParam();
    const TLibHandle lib = c.plugin ? loadPlugin(c.plugin) : TLibHandle();
    QByteArray out = Untouched;
    EXPECT_EQ(CallStartDataProcessorMsg(lib, c.msg, QString::fromUtf8(c.params), out), c.result);
    EXPECT_EQ(out, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, DataProcCall,
    ::testing::Values(
        CallCase{"EchoCopies", "echo", "ABC", "", 0, "ABC"},
        CallCase{"EchoZeroBytesWhole", "echo", QByteArray("A\0B\0", 4), "p", 0,
                 QByteArray("A\0B\0", 4)},                                  // zero bytes pass whole
        CallCase{"EmptyMessageNeverPassed", "echo", "", "", -1, Untouched}, // never an empty message
        CallCase{"UpperText", "upper", "hello 1", "", 0, "HELLO 1"},
        CallCase{"UpperHex", "upper", "68656C6C6F", "hex", 0, "48454C4C4F"},
        CallCase{"FailKeepsOutput", "fail", "ABC", "", 1, Untouched},
        CallCase{"FailBufferCopied", "fail", "ABC", "buf", 1, "partial"},  // a buffer is copied whatever the result
        CallCase{"ThrowCaught", "fail", "ABC", "throw", -1, Untouched},    // nothing thrown leaves the call
        CallCase{"NullBufferNotRead", "nullbuf", "ABC", "", 0, Untouched}, // a length without a buffer is not read
        CallCase{"ZeroLength", "zerolen", "ABC", "", 0, Untouched},
        CallCase{"NegativeLength", "zerolen", "ABC", "-8", 0, Untouched},
        CallCase{"PartialNoMessageRoutine", "partial", "ABC", "", -1, Untouched}, // no message routine
        CallCase{"NoLibrary", nullptr, "ABC", "", -1, Untouched}),
    [](const ::testing::TestParamInfo<CallCase> &i) { return std::string(i.param.name); });

// A processor that throws fails its call, and the failure is on the log queue, not dropped.
TEST(DataProcCallFailure, ThrownFailureIsLogged)
{
    const TLibHandle lib = loadPlugin("fail");
    ClearLogQueue();
    QByteArray out = Untouched;
    EXPECT_EQ(CallStartDataProcessorMsg(lib, "ABC", QStringLiteral("throw"), out), -1);
    EXPECT_EQ(out, Untouched);
    QStringList logged;
    for (const TLogListEntry &e : TakeLogEntries())
        if (e.Level == lvError)
            logged << e.Text;
    EXPECT_EQ(logged, QStringList{QStringLiteral("data processor call failed")});
    // A call that only fails (no throw) logs nothing of its own.
    EXPECT_EQ(CallStartDataProcessorMsg(lib, "ABC", QString(), out), 1);
    EXPECT_TRUE(TakeLogEntries().isEmpty());
}

TEST(DataProcCallArgs, MessageAndParameterLengthsAsPassed)
{
    const TLibHandle lib = loadPlugin("echo");
    QByteArray out;
    const QString params = QStringLiteral("k=\u00e4");
    ASSERT_EQ(CallStartDataProcessorMsg(lib, QByteArray("\0\1\2", 3), params, out), 0);
    auto last =
        reinterpret_cast<void (*)(char *, int32_t, int32_t *, int32_t *)>(DataProcessorEntry(lib, "ZelProcLastCall"));
    ASSERT_NE(last, nullptr);
    char buf[64];
    int32_t msgLen = 0, paramLen = 0;
    last(buf, sizeof buf, &msgLen, &paramLen);
    EXPECT_EQ(msgLen, 3);
    EXPECT_EQ(paramLen, 4); // UTF-8 bytes
    EXPECT_EQ(QString::fromUtf8(buf), params);

    ASSERT_EQ(CallStartDataProcessorMsg(lib, "x", QString(), out), 0);
    last(buf, sizeof buf, &msgLen, &paramLen);
    EXPECT_EQ(paramLen, 0);
    EXPECT_STREQ(buf, "");
}

TEST(DataProcInfo, DescriptionAndDialog)
{
    struct {
        const char *plugin;
        QString description;
        bool dialog;
    } cases[] = {
        {"echo", QStringLiteral("Echo processor"), true},
        {"upper", QStringLiteral("Upper-case processor"), false}, // handle 0
        {"fail", QString(), false},                               // null description
        {"partial", QString(), false},                            // neither entry point
        {nullptr, QString(), false},
    };
    for (const auto &c : cases) {
        const TLibHandle lib = c.plugin ? loadPlugin(c.plugin) : TLibHandle();
        EXPECT_EQ(CallGetDataProcessorDescription(lib), c.description) << (c.plugin ? c.plugin : "none");
        EXPECT_EQ(HasDataProcessorDialog(lib), c.dialog) << (c.plugin ? c.plugin : "none");
    }
    CallSetupDataProcessorDialog(TLibHandle(), true, 1, 1); // nothing to call
    CallSetupDataProcessorDialog(loadPlugin("upper"), true, 1, 1);
}

TEST(DataProcInfo, SetupDialogPassesItsArguments)
{
    const TLibHandle lib = loadPlugin("echo");
    auto lastDialog = reinterpret_cast<int32_t (*)(int32_t *)>(DataProcessorEntry(lib, "ZelProcLastDialog"));
    ASSERT_NE(lastDialog, nullptr);
    int32_t args[3];
    CallSetupDataProcessorDialog(lib, true, 7, 2);
    EXPECT_EQ(lastDialog(args), 1);
    EXPECT_EQ(args[0], 1);
    EXPECT_EQ(args[1], 7);
    EXPECT_EQ(args[2], 2);
    CallSetupDataProcessorDialog(lib, false, 0, 1);
    EXPECT_EQ(lastDialog(args), 2);
    EXPECT_EQ(args[0], 0);
}

// Every free() of the code linked into this test passes here (the executable is linked with
// --wrap=free), so the counting plug-in learns which of its buffers the host released.
extern "C" void __real_free(void *p);
namespace {
std::atomic<int32_t (*)(const void *)> g_releaseHook{nullptr};
} // namespace
extern "C" void __wrap_free(void *p)
{
    if (p)
        if (auto hook = g_releaseHook.load(std::memory_order_acquire))
            hook(p);
    __real_free(p);
}

// Every output buffer is released by the host, also one with length 0, a negative length or
// a failing result, and one the host could not copy: the plug-in counts the buffers it
// handed out that were not freed.
TEST(DataProcBuffers, ReleasedAfterEveryCall)
{
    const TLibHandle lib = loadPlugin("count");
    auto released = reinterpret_cast<int32_t (*)(const void *)>(DataProcessorEntry(lib, "ZelProcReleased"));
    auto outstanding = reinterpret_cast<int32_t (*)()>(DataProcessorEntry(lib, "ZelProcOutstanding"));
    ASSERT_TRUE(released && outstanding);
    g_releaseHook.store(released, std::memory_order_release);
    struct {
        const char *params;
        qint32 result;
        QByteArray output;
    } cases[] = {
        {"", 0, "block"},
        {"0", 0, Untouched},
        {"-", 0, Untouched},
        {"fail", 1, "block"},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 10; ++i) {
            QByteArray out = Untouched;
            EXPECT_EQ(CallStartDataProcessorMsg(lib, "block", QString::fromLatin1(c.params), out), c.result)
                << c.params;
            EXPECT_EQ(out, c.output) << c.params;
        }
        EXPECT_EQ(outstanding(), 0) << "buffers not released after calls with \"" << c.params << "\"";
    }
    // From two threads at once.
    auto work = [&] {
        for (int i = 0; i < 500; ++i) {
            QByteArray out;
            CallStartDataProcessorMsg(lib, "x", QStringLiteral("p"), out);
        }
    };
    std::thread a(work);
    work();
    a.join();
    EXPECT_EQ(outstanding(), 0);
    g_releaseHook.store(nullptr, std::memory_order_release);
}

// The host serialises nothing: a call runs while another one on the same library waits
// inside the library, and both give their own results.
TEST(DataProcThreads, TwoThreadsCallOneLibrary)
{
    const TLibHandle slow = loadPlugin("slow");
    auto running = reinterpret_cast<int32_t (*)()>(DataProcessorEntry(slow, "ZelProcRunning"));
    auto openGate = reinterpret_cast<void (*)(int32_t)>(DataProcessorEntry(slow, "ZelProcOpenGate"));
    ASSERT_TRUE(running && openGate);
    openGate(0);
    QByteArray gated;
    qint32 gatedResult = -2;
    std::thread t([&] { gatedResult = CallStartDataProcessorMsg(slow, "first", QStringLiteral("gate"), gated); });
    ASSERT_TRUE(zeltest::waitFor([&] { return running() == 1; }));
    QByteArray mine;
    EXPECT_EQ(CallStartDataProcessorMsg(slow, "second", QStringLiteral("0"), mine), 0);
    EXPECT_EQ(mine, "second");
    EXPECT_EQ(running(), 1);
    openGate(1);
    t.join();
    EXPECT_EQ(gatedResult, 0);
    EXPECT_EQ(gated, "first");
}

TEST(DataProcThreads, ManyCallsFromTwoThreads)
{
    const TLibHandle echo = loadPlugin("echo");
    const TLibHandle upper = loadPlugin("upper");
    std::atomic<int> wrong{0};
    auto work = [&](const TLibHandle &lib, const QByteArray &msg, const QByteArray &want) {
        for (int i = 0; i < 2000; ++i) {
            QByteArray out;
            if (CallStartDataProcessorMsg(lib, msg + QByteArray::number(i), QStringLiteral("p"), out) != 0 ||
                out != want + QByteArray::number(i))
                ++wrong;
        }
    };
    std::thread a([&] { work(echo, "abc", "abc"); });
    std::thread b([&] { work(echo, "def", "def"); });
    work(upper, "ghi", "GHI");
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

class DataProcCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldConfig = ConfigDir;
        ConfigDir = m_home.path() + QStringLiteral("/Karvento/ZelServer/");
        QDir().mkpath(ConfigDir);
        m_proc.sDllFn = pluginPath("echo");
        m_proc.sName = QStringLiteral("echo");
    }
    void TearDown() override { ConfigDir = m_oldConfig; }
    PClSvrPreProcessor newUse(PPreProcessor proc)
    {
        auto *use = new TClSvrPreProcessor;
        InitClSvrPreProcessor(use, 101, 1);
        use->Proc = proc;
        return use;
    }
    zeltest::TempHome m_home;
    QString m_oldConfig;
    TPreProcessor m_proc;
};

TEST_F(DataProcCopy, LoadsItsOwnCopyInTheWorkDirectory)
{
    PClSvrPreProcessor a = newUse(&m_proc);
    PClSvrPreProcessor b = newUse(&m_proc);
    ASSERT_TRUE(LoadDataProcessorCopy(a));
    ASSERT_TRUE(LoadDataProcessorCopy(b)); // the same copy again
    const QString copy = a->WorkDir + QStringLiteral("libzelproc_echo.so");
    EXPECT_TRUE(QFileInfo(copy).isFile());
    EXPECT_EQ(QFileInfo(a->LibHandle->FileName()).absoluteFilePath(), QFileInfo(copy).absoluteFilePath());
    // Loading the same copy twice gives the same loaded library.
    EXPECT_EQ(DataProcessorEntry(a->LibHandle, EpStartDataProcessorMsg),
              DataProcessorEntry(b->LibHandle, EpStartDataProcessorMsg));
    QByteArray out;
    EXPECT_EQ(CallStartDataProcessorMsg(a->LibHandle, "hi", QString(), out), 0);
    EXPECT_EQ(out, "hi");
    UnloadDataProcessorCopy(a);
    EXPECT_FALSE(DataProcessorLoaded(a->LibHandle));
    EXPECT_EQ(CallStartDataProcessorMsg(b->LibHandle, "ho", QString(), out), 0);
    EXPECT_EQ(out, "ho");
    FreeClSvrPreProcessor(a);
    FreeClSvrPreProcessor(b);
}

TEST_F(DataProcCopy, NothingLoadedWithoutAUsableLibrary)
{
    PClSvrPreProcessor none = newUse(nullptr);
    EXPECT_FALSE(LoadDataProcessorCopy(none));
    EXPECT_FALSE(DataProcessorLoaded(none->LibHandle));

    TPreProcessor missing;
    missing.sDllFn = m_home.file(QStringLiteral("nothere.so"));
    PClSvrPreProcessor gone = newUse(&missing);
    EXPECT_FALSE(LoadDataProcessorCopy(gone));
    EXPECT_FALSE(DataProcessorLoaded(gone->LibHandle));

    TPreProcessor junk;
    junk.sDllFn = m_home.file(QStringLiteral("junk.so"));
    ASSERT_TRUE(zeltest::writeFile(junk.sDllFn, "not a library"));
    PClSvrPreProcessor bad = newUse(&junk);
    EXPECT_FALSE(LoadDataProcessorCopy(bad));
    EXPECT_FALSE(DataProcessorLoaded(bad->LibHandle));
    QByteArray out = Untouched;
    EXPECT_EQ(CallStartDataProcessorMsg(bad->LibHandle, "x", QString(), out), -1);
    EXPECT_EQ(out, Untouched);
    FreeClSvrPreProcessor(none);
    FreeClSvrPreProcessor(gone);
    FreeClSvrPreProcessor(bad);
}

TEST_F(DataProcCopy, CallKeepsTheLibraryWhileItsUseLetsGo)
{
    PClSvrPreProcessor use = newUse(&m_proc);
    m_proc.sDllFn = pluginPath("slow");
    ASSERT_TRUE(LoadDataProcessorCopy(use));
    TLibHandle lib = use->LibHandle;
    auto running = reinterpret_cast<int32_t (*)()>(DataProcessorEntry(lib, "ZelProcRunning"));
    auto openGate = reinterpret_cast<void (*)(int32_t)>(DataProcessorEntry(lib, "ZelProcOpenGate"));
    ASSERT_TRUE(running && openGate);
    openGate(0);
    QByteArray out;
    qint32 rc = -2;
    // The call is handed the use's own handle, which is let go while the call runs.
    std::thread t([&] { rc = CallStartDataProcessorMsg(use->LibHandle, "x", QStringLiteral("gate"), out); });
    ASSERT_TRUE(zeltest::waitFor([&] { return running() == 1; }));
    UnloadDataProcessorCopy(use);
    lib.reset(); // only the running call holds the library now
    openGate(1);
    t.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, "x");
    FreeClSvrPreProcessor(use);
}

} // namespace
