// The FTP client's abort against a scripted server that opens the listing's data connection
// and never sends on it: the abort ends the data wait at once (the control connection alone
// would not wake it), and an abort holds until it is reset.
#include "platform/FtpClient.h"

#include "../common/testutil.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const char *kStuckServer = R"PY(
import socket
ls = socket.socket(); ls.bind(("127.0.0.1", 0)); ls.listen(4)
ds = socket.socket(); ds.bind(("127.0.0.1", 0)); ds.listen(1)
print(ls.getsockname()[1], flush=True)
keep = []
def serve(c):
    f = c.makefile("rb")
    c.sendall(b"220 hi\r\n")
    for line in f:
        cmd = line.strip().split(b" ")[0].upper()
        if cmd == b"USER":
            c.sendall(b"230 in\r\n")
        elif cmd == b"EPSV":
            c.sendall(b"229 here (|||%d|)\r\n" % ds.getsockname()[1])
        elif cmd == b"LIST":
            c.sendall(b"150 coming\r\n")
            d, _ = ds.accept()
            keep.append(d)
            print("stuck", flush=True)
        elif cmd == b"QUIT":
            break
        else:
            c.sendall(b"200 ok\r\n")
while True:
    c, _ = ls.accept()
    keep.append(c)
    try:
        serve(c)
    except OSError:
        pass  # a client that went away at once (the aborted connect)
)PY";

TEST(FtpClientAbort, EndsAStuckListingAndHoldsUntilReset)
{
    QProcess py;
    py.start("/usr/bin/python3", {"-c", QString::fromUtf8(kStuckServer)});
    ASSERT_TRUE(py.waitForReadyRead(20000));
    const quint16 port = quint16(py.readLine().trimmed().toUInt());
    ASSERT_NE(port, 0);

    TFtpClient c;
    c.TimeoutMs = 3600 * 1000; // only the abort can end a wait
    ASSERT_TRUE(c.Connect("127.0.0.1", port)) << c.LastError().toStdString();
    ASSERT_TRUE(c.Login("u", "p")) << c.LastError().toStdString();
    std::atomic<int> listed{-1};
    std::thread t([&] {
        QList<TFtpListItem> items;
        listed = c.List(items) ? 1 : 0;
    });
    // The peer says "stuck" once the listing waits for its data connection.
    QByteArray said;
    ASSERT_TRUE(zeltest::waitFor(
        [&] {
            if (!py.canReadLine())
                py.waitForReadyRead(100);
            while (py.canReadLine())
                said += py.readLine();
            return said.contains("stuck");
        },
        20000))
        << said.constData();
    EXPECT_EQ(listed.load(), -1);
    c.Abort();
    t.join();
    EXPECT_EQ(listed.load(), 0);
    c.Disconnect();

    // Aborted until reset: a connect fails at once, then works again.
    EXPECT_FALSE(c.Connect("127.0.0.1", port));
    EXPECT_TRUE(c.Aborted());
    c.ResetAbort();
    EXPECT_TRUE(c.Connect("127.0.0.1", port)) << c.LastError().toStdString();
    c.Disconnect();
    py.kill();
    py.waitForFinished();
}

} // namespace
