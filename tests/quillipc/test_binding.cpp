// The suite's binding of libquillipc.so: loading by file name, a missing library, a library
// that lacks one entry point.
#include "ipctestutil.h"

#include "core/GenRout.h"

#include <QFileInfo>

using namespace ipctest;

namespace {

// Each procedure variable with its name, in the order of the entry-point table.
std::vector<std::pair<const char *, const void *>> bindings()
{
    // The variables are read when the function runs, so the list is a snapshot; the tests call it
    // again after a load or unload. The cast gives function pointers of different types one type
    // that can be compared with nullptr.
    return {{"sIpcCreateServer", reinterpret_cast<const void *>(sIpcCreateServer)},
            {"sIpcStartServer", reinterpret_cast<const void *>(sIpcStartServer)},
            {"sIpcFreeServer", reinterpret_cast<const void *>(sIpcFreeServer)},
            {"sIpcExecOnMsg", reinterpret_cast<const void *>(sIpcExecOnMsg)},
            {"sIpcExecOnMsgExt", reinterpret_cast<const void *>(sIpcExecOnMsgExt)},
            {"sIpcCreateClient", reinterpret_cast<const void *>(sIpcCreateClient)},
            {"sIpcStartClient", reinterpret_cast<const void *>(sIpcStartClient)},
            {"sIpcSendStringMsg", reinterpret_cast<const void *>(sIpcSendStringMsg)},
            {"sIpcFreeClient", reinterpret_cast<const void *>(sIpcFreeClient)},
            {"sIpcServerRunning", reinterpret_cast<const void *>(sIpcServerRunning)},
            {"sIpcLibVersion", reinterpret_cast<const void *>(sIpcLibVersion)}};
}

} // namespace

TEST(IpcBinding, LibraryIsLookedForBesideTheExecutable)
{
    EXPECT_EQ(IpcLibraryFileName(), GetProgramDir() + "libquillipc.so");
    EXPECT_TRUE(GetProgramDir().endsWith('/'));
}

TEST(IpcBinding, MissingLibraryLeavesEveryEntryPointUnbound)
{
    // A good library is loaded first so that the nulls below show the failed load cleared earlier
    // bindings, not that nothing had been bound yet.
    ASSERT_TRUE(LoadIpcLibraryFrom(libPath()));
    EXPECT_FALSE(LoadIpcLibraryFrom(zeltest::binDir() + "/no-such-dir/libquillipc.so"));
    EXPECT_FALSE(IpcLibLoaded());
    for (const auto &[name, fn] : bindings())
        EXPECT_EQ(fn, nullptr) << name;
    // sIpcLibVersion is null at this point, so the wrapper has to answer with an empty text
    // instead of calling through it.
    EXPECT_TRUE(IpcLibVersion().isEmpty());
}

TEST(IpcBinding, LoadedLibraryBindsAllAndUnloadUnbinds)
{
    ASSERT_TRUE(LoadIpcLibraryFrom(libPath()));
    EXPECT_TRUE(IpcLibLoaded());
    for (const auto &[name, fn] : bindings())
        EXPECT_NE(fn, nullptr) << name;
    EXPECT_EQ(IpcLibVersion(), "quillipc 1.0.0");
    UnloadIpcLibrary();
    EXPECT_FALSE(IpcLibLoaded());
    for (const auto &[name, fn] : bindings())
        EXPECT_EQ(fn, nullptr) << name;
}

TEST_F(IpcTest, LibraryLackingOneEntryPointKeepsTheRest)
{
    const QString partial = zeltest::fixtureDir() + "/quillipc_nosend/libquillipc.so";
    ASSERT_TRUE(QFileInfo::exists(partial)) << partial.toStdString();
    ASSERT_TRUE(LoadIpcLibraryFrom(partial));
    for (const auto &[name, fn] : bindings()) {
        // The name is a const char *, so it is wrapped in std::string to compare the text and not
        // two addresses.
        if (std::string(name) == "sIpcSendStringMsg")
            EXPECT_EQ(fn, nullptr);
        else
            EXPECT_NE(fn, nullptr) << name;
    }
    // Receiving needs no send entry point.
    void *srv = startServer("Zel_Client_IPC_1");
    ASSERT_NE(srv, nullptr);
    // The tool sends from a process of its own, which does not use the procedure variables bound
    // here, so the null sIpcSendStringMsg in this process does not matter.
    ASSERT_EQ(zeltest::runProgram(toolPath(), {"send", "Zel_Client_IPC_1", "still received"}), 0);
    ASSERT_TRUE(pollUntil(srv, 1));
    EXPECT_EQ(Sink::got(), QStringList{"still received"});
    sIpcFreeServer(srv);
}
