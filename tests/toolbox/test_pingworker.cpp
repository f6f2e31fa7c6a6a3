// The ping worker in process: the data evaluation as a table of rules, the IP probes against
// real peers on loopback (UDP and TCP sockets of the test, Python's http.server), the IP
// action processor's gate, the ICMP stage on 127.0.0.1 and ::1 with the echo processor (root
// only; skipped otherwise) and an abandoned pass that ends and frees itself.
#include "toolbox/dataeval.h"
#include "toolbox/ipprobe.h"
#include "toolbox/main.h"
#include "toolbox/pingworker.h"
#include "toolbox/tbsettings.h"

#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "engine/cl_dataproc.h"
#include "platform/DynLib.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QScopeGuard>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace zeltoolbox;

namespace {

// The kind is the last part of the library's name: "echo" gives plugins/libzelproc_echo.so below
// the fixture directory.
QString pluginPath(const char *kind)
{
    return zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_") + QLatin1String(kind) + QStringLiteral(".so");
}

// Keeps only the text of the log entries. SetUp also calls it just for its side effect, so that a
// test doesn't count lines logged before it began.
QStringList takeLines()
{
    QStringList out;
    for (const TLogListEntry &e : TakeLogEntries())
        out << e.Text;
    return out;
}

bool hasLine(const QStringList &lines, const QString &text)
{
    return lines.contains(text);
}

// ---- data evaluation ------------------------------------------------------------------------

struct EvalCase {
    const char *name;
    TRuleType type;
    // The position counts bytes from 0, and bytes 0 takes the whole data. In 01020304, position 2
    // with 2 bytes is 0304, read with the high byte first: 3 * 256 + 4 = 772.
    qint32 pos, bytes;
    TValueOperator maskOp;
    // Operand of maskOp, applied to the number read from the data before it is compared: 0x34 and
    // 0x0F leaves 4.
    qint64 maskVal;
    // Held as a plain number and cast back to TResultOperator in OneRule.
    qint32 resOp;
    qint64 resValInt;
    // Compared as text by the rtStr rows; the rtInt rows leave it empty and use resValInt.
    const char *resValStr;
    // The data as hex digits, two for each byte, which is the form EvaluateRules takes; "4F4B"
    // stands for the text OK.
    const char *hex;
    bool match;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure.
// The suite below has no name generator, so without it a failing row would show only its index and
// raw bytes.
void PrintTo(const EvalCase &c, std::ostream *os)
{
    *os << c.name;
}

class ToolboxDataEval : public ::testing::TestWithParam<EvalCase> {};

// Builds an entry with a single rule from the table row and evaluates it directly, with no probe
// and no global list involved.
TEST_P(ToolboxDataEval, OneRule)
{
    const EvalCase &c = GetParam();
    TAutoListEntry e;
    auto *r = new TRuleListEntry;
    r->rulrType = c.type;
    r->iPos = c.pos;
    r->iBytes = c.bytes;
    r->maskOP = c.maskOp;
    r->maskVal = c.maskVal;
    r->resOP = static_cast<TResultOperator>(c.resOp);
    r->resValInt = c.resValInt;
    r->resValStr = QString::fromUtf8(c.resValStr);
    r->bAct = false; // a rule's own flag is not consulted
    e.RuleEntries.append(r);
    EXPECT_EQ(EvaluateRules(&e, QString::fromLatin1(c.hex)), c.match);
    // The list holds plain pointers, so the rule made above is deleted by hand.
    qDeleteAll(e.RuleEntries);
}

// The rows pair a match with its near miss. A part shorter than asked for gives no match, even
// though the remaining byte 04 equals the expected 4. Nine bytes exceed 64 bits and fail even "at
// least 0", while eight bytes FF are read signed as -1. Text is searched on byte boundaries: AB is
// 4142, which 041420 contains only from its second digit, so it counts as absent. An operator that
// doesn't suit the type gives no match, and neither does empty data, even for "not found".
INSTANTIATE_TEST_SUITE_P(
    Table, ToolboxDataEval,
    ::testing::Values(EvalCase{"IntTwoBytesAtTwo", rtInt, 2, 2, voNone, 0, roEqu, 772, "", "01020304", true},
                      EvalCase{"IntPartShorterThanBytes", rtInt, 3, 2, voNone, 0, roEqu, 4, "", "01020304", false},
                      EvalCase{"IntPosBeyondData", rtInt, 5, 1, voNone, 0, roEqu, 0, "", "01020304", false},
                      EvalCase{"IntWholeNineBytesUnreadable", rtInt, 0, 0, voNone, 0, roGte, 0, "",
                               "010203040506070809", false},
                      EvalCase{"IntNoBytesIsWholeData", rtInt, 0, 0, voNone, 0, roEqu, 772, "", "0304", true},
                      EvalCase{"IntAndMask", rtInt, 0, 1, voAnd, 0x0F, roEqu, 4, "", "34", true},
                      EvalCase{"IntMinusOneBelowZero", rtInt, 0, 8, voNone, 0, roLt, 0, "", "FFFFFFFFFFFFFFFF", true},
                      EvalCase{"IntDataValueLeft", rtInt, 0, 1, voNone, 0, roGt, 3, "", "05", true},
                      EvalCase{"IntDataValueLeftNot", rtInt, 0, 1, voNone, 0, roGt, 7, "", "05", false},
                      EvalCase{"IntSearchOperatorNever", rtInt, 0, 1, voNone, 0, roPosGr0, 5, "", "05", false},
                      EvalCase{"StrWholeAnswerEqual", rtStr, 0, 0, voNone, 0, roEqu, 0, "OK", "4F4B", true},
                      EvalCase{"StrWholeAnswerLonger", rtStr, 0, 0, voNone, 0, roEqu, 0, "OK", "4F4B0A", false},
                      EvalCase{"StrUnequal", rtStr, 0, 2, voNone, 0, roUe, 0, "OK", "4E4F", true},
                      EvalCase{"StrFoundAtByte", rtStr, 0, 0, voNone, 0, roPosGr0, 0, "AB", "00414243", true},
                      EvalCase{"StrNotInTheMiddleOfAByte", rtStr, 0, 0, voNone, 0, roPosGr0, 0, "AB", "041420", false},
                      EvalCase{"StrAbsent", rtStr, 0, 0, voNone, 0, roPosEq0, 0, "AB", "041420", true},
                      EvalCase{"StrGreaterNever", rtStr, 0, 0, voNone, 0, roGt, 0, "A", "41", false},
                      EvalCase{"EmptyData", rtStr, 0, 0, voNone, 0, roPosEq0, 0, "A", "", false}));

// The code under test works on globals (configuration directory, settings, log level, rule and
// processor lists), so the fixture sets them before a test and empties the lists afterwards. The
// helpers below build a processor, a rule entry, probe settings and a finished pass.
class ToolboxProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldConfig = ConfigDir;
        ConfigDir = m_home.path() + QStringLiteral("/Karvento/ZelToolbox/");
        QDir().mkpath(ConfigDir);
        ResetSettings(QString());
        AppClosing = false; // an earlier window test of this process may have closed it
        // Written after ResetSettings so that the reset can't replace it. It is the pause in
        // milliseconds between two echoes, which IcmpStageOnLoopback measures.
        TbSettings.IniPingPreTime = 500;
        LogProps.LogLevel = lvInfo;
        takeLines();
    }
    // The rule entries go first, because a processor rule in them may still point at a processor.
    // Each processor then leaves the global list before it is freed, so the list never holds a
    // dangling pointer.
    void TearDown() override
    {
        ClearAutoList();
        for (PPreProcessor p : m_procs) {
            PreProcList.removeAll(p);
            FreePreProcessor(p);
        }
        ConfigDir = m_oldConfig;
        LogProps.LogLevel = lvInfo;
    }
    // Loads the plugin and registers it under idx, the number a test puts into ActPreProcIdx to
    // choose it. The pointer is kept in m_procs too, from which TearDown frees it.
    PPreProcessor addProc(const char *kind, qint32 idx)
    {
        auto *p = new TPreProcessor;
        InitPreProcessor(p);
        p->idx = idx;
        p->sName = QLatin1String(kind);
        p->sDllFn = pluginPath(kind);
        p->LibHandle = std::make_shared<TDynLib>(p->sDllFn);
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(p->LibHandle->Loaded()) << kind;
        m_procs.append(p);
        PreProcList.append(p);
        return p;
    }
    // Puts an entry with one rule into the global list, where a probe finds it by the number in
    // EvalRuleIdx. The caller may go on changing the returned entry, but must not delete it:
    // TearDown clears the list.
    PAutoListEntry addRuleEntry(quint32 idx, TRuleType type, TResultOperator op, const QString &value,
                                bool andRules = true)
    {
        auto *e = new TAutoListEntry;
        InitAutoListEntry(e, 0);
        e->idx = idx;
        e->bAndRuleList = andRules;
        auto *r = new TRuleListEntry;
        InitRuleListEntry(r, 0);
        r->rulrType = type;
        r->resOP = op;
        r->resValStr = value;
        // 0 bytes compares the whole answer, so with roEqu an answer with one extra byte is no
        // match.
        r->iBytes = 0;
        e->RuleEntries.append(r);
        AutoRespList.append(e);
        return e;
    }
    // The plainest probe: an active client that has no message of its own, judges no data and runs
    // no action processor. Each test switches on only what it is about.
    static TIpPing probe(TIpProtocol prot, int port)
    {
        TIpPing p;
        InitIpPing(p);
        p.bActiveIp = true;
        p.ipProtocol = prot;
        p.bClient = true;
        p.ipPort = port;
        // Short, so that a probe nobody answers ends soon. Tests that depend on an HTTP answer or
        // an echo raise it to 2000 or more.
        p.iTimeoutIp = 100;
        p.bSendIp = false;
        p.bDataEval = false;
        p.DataProcessor.ActProcAct = false;
        return p;
    }
    // One pass without the ICMP stage; the result once it has ended.
    static TPingResult run(const TIpPing &ip, const QString &addr = QStringLiteral("127.0.0.1"),
                           TIpAddrType type = ipt4, bool icmp = false, int count = 1)
    {
        TPingResult r;
        InitPingResult(r);
        r.sAddr = addr;
        r.IpAddrType = type;
        r.bActivePing = icmp;
        // The third argument is the number of echoes and the fourth the TTL they are sent with;
        // both matter only when the ICMP stage is on.
        auto *t = new TPingThread(r, 1000, count, 128, ip);
        EXPECT_TRUE(t->Start());
        EXPECT_TRUE(t->WaitFor(60000));
        // A copy, taken before the delete, since the result belongs to the pass.
        const TPingResult out = t->Result();
        delete t;
        return out;
    }
    zeltest::TempHome m_home;
    QString m_oldConfig;
    QList<PPreProcessor> m_procs;
};

// A datagram socket of the test on 127.0.0.1; Answer, when set, answers every datagram.
struct TUdpPeer {
    // Opened by the constructor and closed by the destructor, once the thread that reads from it
    // has ended.
    int fd = -1;
    int port = 0;
    std::thread th;
    std::atomic<bool> stop{false};
    // Written by the peer's thread and read by the test, so it is touched only with mtx held.
    QList<QByteArray> got;
    std::mutex mtx;
    // Runs on the peer's thread and returns the datagrams to send back, in order. An empty
    // function makes a peer that stays silent.
    std::function<QList<QByteArray>(const QByteArray &)> Answer;
    explicit TUdpPeer(std::function<QList<QByteArray>(const QByteArray &)> answer = {}) : Answer(std::move(answer))
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Zeroed, so the port in it is 0 and bind lets the system choose a free one. getsockname
        // below then reads back which one it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
        port = ntohs(a.sin_port);
        // Started last, when the socket, the port and all members it uses are ready.
        th = std::thread([this] {
            char buf[4096];
            while (!stop.load()) {
                pollfd p{fd, POLLIN, 0};
                // Wakes at least every 20 ms to look at stop, so the destructor's join is short
                // even when no datagram arrives.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t fl = sizeof from;
                const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
                if (n < 0)
                    continue;
                const QByteArray d(buf, int(n));
                {
                    // The datagram is recorded before it is answered. A test whose probe has
                    // received its answer can therefore look at received() at once, without
                    // waiting.
                    std::lock_guard<std::mutex> lk(mtx);
                    got.append(d);
                }
                if (Answer)
                    for (const QByteArray &a : Answer(d))
                        ::sendto(fd, a.constData(), size_t(a.size()), 0, reinterpret_cast<sockaddr *>(&from), fl);
            }
        });
    }
    ~TUdpPeer()
    {
        // Stop, join, close, in this order: closing the socket earlier would leave the thread
        // polling a descriptor that is gone or reused.
        stop.store(true);
        th.join();
        ::close(fd);
    }
    // Returns a copy made under the lock, so the caller can read it while the thread goes on
    // receiving.
    QList<QByteArray> received()
    {
        std::lock_guard<std::mutex> lk(mtx);
        return got;
    }
};

// With bSendIp off the probe sends a single byte 0A. It sends it twice before it gives up, yet the
// whole pass counts as one failure.
TEST_F(ToolboxProbe, UdpSilentPeerGetsTwoSendsThenError)
{
    TUdpPeer silent;
    TIpPing ip = probe(protUdp, silent.port);
    ip.DataProcessor.iDataError = 0;
    const TPingResult r = run(ip);
    EXPECT_FALSE(r.ipResult.bIpOk);
    EXPECT_EQ(r.ipResult.procErrors, 1);
    // The pass may end before the peer's thread has read the second datagram, so the test waits
    // for two and only then checks that there are exactly two.
    ASSERT_TRUE(zeltest::waitFor([&] { return silent.received().size() >= 2; }, 5000));
    EXPECT_EQ(silent.received().size(), 2);
    EXPECT_EQ(silent.received().first(), QByteArray(1, '\x0A'));
    const QStringList lines = takeLines();
    EXPECT_EQ(lines.count(QStringLiteral("IP-ping send: 127.0.0.1 - 1 byte")), 2);
    EXPECT_TRUE(hasLine(lines, QStringLiteral("IP-ping: 127.0.0.1 error")));
}

TEST_F(ToolboxProbe, UdpEchoPeerSeesTheMessages)
{
    TUdpPeer echo([](const QByteArray &d) { return QList<QByteArray>{d}; });
    // An empty message is replaced by AYT. In binary mode the blanks are dropped and an odd number
    // of digits is filled up on the left: "41 5" is 415, read as 0415, which gives the two bytes
    // 04 and 15.
    struct Case {
        QString msg;
        bool bin;
        QByteArray sent;
    } cases[] = {
        {QString(), false, QByteArrayLiteral("AYT")},
        {QString(), true, QByteArrayLiteral("AYT")}, // the fallback is text in Bin mode too
        {QStringLiteral("41 5"), true, QByteArray("\x04\x15", 2)},
        {QStringLiteral("hello"), false, QByteArrayLiteral("hello")},
    };
    for (const Case &c : cases) {
        TIpPing ip = probe(protUdp, echo.port);
        ip.bSendIp = true;
        ip.bSendBin = c.bin;
        ip.sSendMsg = c.msg;
        ip.iTimeoutIp = 2000;
        const TPingResult r = run(ip);
        EXPECT_TRUE(r.ipResult.bIpOk) << c.msg.toStdString();
        // Any value from 1.0 up means that the time of the last OK was stamped.
        EXPECT_GE(r.ipResult.lastIpOk, 1.0);
        ASSERT_FALSE(echo.received().isEmpty());
        // The peer lives through all four cases, so only the last datagram belongs to this one.
        EXPECT_EQ(echo.received().last(), c.sent) << c.msg.toStdString();
    }
    const QStringList lines = takeLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("IP-ping send: 127.0.0.1 - 3 byte(s)")));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("IP-ping: 127.0.0.1 OK")));
}

TEST_F(ToolboxProbe, AnswerIsGatheredAndJudgedByTheRule)
{
    // Two datagrams of 4 and 6 bytes: with iRcvdBytes 10 both make the answer.
    TUdpPeer split([](const QByteArray &) { return QList<QByteArray>{"OKOK", "ABCDEF"}; });
    addRuleEntry(5, rtStr, roEqu, QStringLiteral("OKOKABCDEF"));
    // The same answer judged by a rule it can't satisfy, which gives "wrong data" and not a
    // timeout.
    addRuleEntry(6, rtStr, roEqu, QStringLiteral("other"));
    struct Case {
        qint32 rule, bytes;
        bool ok;
        const char *line;
    } cases[] = {
        {5, 10, true, "IP-ping: 127.0.0.1 OK"},
        {6, 10, false, "IP-ping: 127.0.0.1 error - wrong data"},
        {99, 0, true, "IP-ping: 127.0.0.1 OK"}, // no such rule entry: right
    };
    for (const Case &c : cases) {
        TIpPing ip = probe(protUdp, split.port);
        ip.bSendIp = true;
        ip.bDataEval = true;
        ip.EvalRuleIdx = c.rule;
        ip.iRcvdBytes = c.bytes;
        // Long enough for both datagrams to arrive, so that the byte count ends the gathering and
        // not the time limit.
        ip.iDataTimeOut = 3000;
        const TPingResult r = run(ip);
        EXPECT_EQ(r.ipResult.bIpOk, c.ok) << c.rule;
        // An evaluation that says OK stamps the last OK; a wrong answer leaves it unset.
        EXPECT_EQ(r.ipResult.lastIpOk >= 1.0, c.ok) << c.rule;
        // Taken anew in each turn: the first and third case expect the same OK line, and one must
        // not be satisfied by the other's.
        const QStringList lines = takeLines();
        EXPECT_TRUE(hasLine(lines, QString::fromLatin1(c.line))) << lines.join('\n').toStdString();
        // An event with 6 bytes shows that the second datagram was read too. The case with
        // iRcvdBytes 0 asks for no certain length, so it isn't held to this.
        if (c.bytes == 10)
            EXPECT_TRUE(hasLine(lines, QStringLiteral("IP-ping: 127.0.0.1 ev=data len=6")));
        EXPECT_FALSE(hasLine(lines, QStringLiteral("IP-ping: 127.0.0.1 error - no data received")));
    }
}

TEST_F(ToolboxProbe, TcpConnectionAloneAndClosedPort)
{
    const int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Nobody calls accept. The system completes the handshake for connections waiting in the
    // backlog, and that is all this probe needs.
    ASSERT_EQ(::listen(ls, 4), 0);
    socklen_t l = sizeof a;
    ::getsockname(ls, reinterpret_cast<sockaddr *>(&a), &l);
    const int port = ntohs(a.sin_port);
    // No message and no evaluation: the connection alone makes the probe OK.
    TPingResult r = run(probe(protTcp, port));
    EXPECT_TRUE(r.ipResult.bIpOk);
    EXPECT_EQ(r.ipResult.procErrors, 0);
    ::close(ls);
    // The port is closed now: the connect is refused.
    r = run(probe(protTcp, port));
    EXPECT_FALSE(r.ipResult.bIpOk);
    EXPECT_EQ(r.ipResult.procErrors, 1);
    const QStringList lines = takeLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("IP-ping: 127.0.0.1 ev=Error"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("IP-ping: 127.0.0.1 Client connect error")));
}

// Three ways a pass can leave the IP or ICMP part without a result; each must be told apart by its
// counters and its log line.
TEST_F(ToolboxProbe, CancelledAndServerRole)
{
    TIpPing ip = probe(protUdp, 9);
    // The server role is not probed: it ends as an error and counts as a failure.
    ip.bClient = false;
    TPingResult r = run(ip);
    EXPECT_FALSE(r.ipResult.bIpOk);
    EXPECT_EQ(r.ipResult.procErrors, 1);
    EXPECT_TRUE(hasLine(takeLines(), QStringLiteral("IP-ping: 127.0.0.1 error")));
    // The ICMP stage ran without a reply (count 0): the probe is cancelled.
    r = run(probe(protUdp, 9), QStringLiteral("127.0.0.1"), ipt4, true, 0);
    // With the stage on but no echo to send, the time is 0 and the error -1. A stage that is
    // switched off leaves the time at -1, as the last run shows. The cancelled IP probe still
    // counts as a failure.
    EXPECT_EQ(r.pingCount, 0);
    EXPECT_EQ(r.pingTime, 0);
    EXPECT_EQ(r.icmpError, -1);
    EXPECT_EQ(r.ipResult.procErrors, 1);
    // This line has a blank before its colon, unlike the other IP-ping lines; hasLine compares it
    // exactly.
    EXPECT_TRUE(hasLine(takeLines(), QStringLiteral("IP-ping : 127.0.0.1 canceled")));
    r = run(probe(protUdp, 9), QStringLiteral("127.0.0.1"), ipt4, false);
    EXPECT_EQ(r.pingTime, -1);
    EXPECT_EQ(r.pingCount, 0);
}

// Only the address is built here, no request is sent, so the names in the table need not exist.
TEST_F(ToolboxProbe, HttpUrls)
{
    // Port 0 and port 80 are both left out of the result. An IPv6 address gets brackets, also when
    // the entry's type is iptUri. The message is joined with exactly one slash, whether or not it
    // or the address brings its own. "httpd/status" begins like a scheme but is an ordinary path,
    // and the scheme of a full URL is recognised in capitals too.
    struct Case {
        const char *msg;
        const char *addr;
        TIpAddrType type;
        int port;
        const char *url;
    } cases[] = {
        {"status", "127.0.0.1", ipt4, 0, "http://127.0.0.1/status"},
        {"/status", "127.0.0.1", ipt4, 80, "http://127.0.0.1/status"},
        {"httpd/status", "127.0.0.1", ipt4, 0, "http://127.0.0.1/httpd/status"},
        {"status", "127.0.0.1", ipt4, 8080, "http://127.0.0.1:8080/status"},
        {"HTTP://Host:81/x", "127.0.0.1", ipt4, 8080, "HTTP://Host:81/x"}, // a full URL keeps its own
        {"https://h/y", "127.0.0.1", ipt4, 8080, "https://h/y"},
        {"", "::1", ipt6, 0, "http://[::1]"},
        {"", "::1", ipt6, 8080, "http://[::1]:8080"},
        {"s", "0:0:0:0:0:0:0:1", ipt6, 0, "http://[0:0:0:0:0:0:0:1]/s"},
        {"s", "::1", iptUri, 0, "http://[::1]/s"},
        {"s", "example.org", iptUri, 0, "http://example.org/s"},
        {"s", "example.org", iptUri, 8443, "http://example.org:8443/s"},
        {"s", "https://example.org:444/", iptUri, 8443, "https://example.org:444/s"}, // a URL entry
        {"", "http://example.org", iptUri, 8443, "http://example.org"},
    };
    for (const Case &c : cases) {
        TIpPing ip = probe(protHttp, c.port);
        ip.bSendIp = true;
        ip.sSendMsg = QString::fromLatin1(c.msg);
        EXPECT_EQ(TIpProbe::HttpUrl(ip, QString::fromLatin1(c.addr), c.type).toStdString(), c.url);
    }
}

// Python's http.server on a port of its own, recording method, path, length and type.
struct THttpPeer {
    QProcess proc;
    // Stays 0 when Python did not start or reported nothing, so each test asserts that it is above
    // 0 before probing.
    int port = 0;
    QString record;
    // Writes the script, starts it and waits for the port it prints. A bind address with a colon
    // makes the normal server use IPv6; silent makes one that accepts connections and never
    // answers.
    THttpPeer(const QString &dir, const char *bind, bool silent = false)
    {
        record = dir + QStringLiteral("/requests.txt");
        const QString script = dir + QStringLiteral("/server.py");
        // The request is written to the record before the response goes out, so requests() is
        // complete once the probe has its answer. The silent branch keeps its connections in a
        // list, because Python would close a socket that nothing refers to. The port is printed
        // with flush, since output to a pipe is buffered and the constructor would otherwise wait
        // in vain.
        zeltest::writeFile(script, QByteArrayLiteral(R"PY(
import http.server, socket, sys, time
rec, bind, silent = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
class H(http.server.BaseHTTPRequestHandler):
    def handle_one(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        with open(rec, "a") as f:
            f.write("%s %s %d %s %d\n" % (self.command, self.path, len(body), self.headers.get("Content-Type"), body.count(0)))
        self.send_response(200); self.send_header("Content-Length", "2"); self.end_headers(); self.wfile.write(b"OK")
    def do_GET(self): self.handle_one()
    def do_POST(self): self.handle_one()
    def log_message(self, *a): pass
class S(http.server.HTTPServer):
    address_family = socket.AF_INET6 if ":" in bind else socket.AF_INET
if silent:
    s = socket.socket(); s.bind((bind, 0)); s.listen(5)
    print(s.getsockname()[1], flush=True)
    conns = []
    while True:
        c, _ = s.accept(); conns.append(c)
srv = S((bind, 0), H)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY"));
        proc.start(QStringLiteral("/usr/bin/python3"),
                   {script, record, QString::fromLatin1(bind), silent ? QStringLiteral("1") : QStringLiteral("0")});
        // The first line of the output is the port the system gave the server.
        if (proc.waitForStarted(10000) && proc.waitForReadyRead(10000))
            port = proc.readLine().trimmed().toInt();
    }
    ~THttpPeer()
    {
        // Neither branch of the script ends by itself, so the process is killed and then waited
        // for.
        proc.kill();
        proc.waitForFinished(10000);
    }
    // One string for each request, in the order of arrival: method, path, body length, content
    // type and the number of zero bytes in the body.
    QStringList requests() const
    {
        return QString::fromUtf8(zeltest::readFile(record)).split('\n', Qt::SkipEmptyParts);
    }
};

// Port 0 in the settings shows that the port of the full URL is the one used.
TEST_F(ToolboxProbe, HttpGetAndPostReachThePeer)
{
    THttpPeer v4(m_home.path(), "127.0.0.1");
    ASSERT_GT(v4.port, 0);
    TIpPing ip = probe(protHttp, 0);
    ip.iTimeoutIp = 5000;
    ip.bSendIp = true;
    ip.sSendMsg = QStringLiteral("http://127.0.0.1:") + QString::number(v4.port) + QStringLiteral("/status");
    EXPECT_TRUE(run(ip).ipResult.bIpOk);
    ip.bHttpPost = true;
    ip.bDataEval = true;
    ip.EvalRuleIdx = 3;
    addRuleEntry(3, rtStr, roEqu, QStringLiteral("OK"));
    const TPingResult post = run(ip);
    EXPECT_TRUE(post.ipResult.bIpOk);
    // The GET has no body and no content type, which Python prints as None. The POST carries 4095
    // bytes, and the second 4095 says that all of them are zero.
    EXPECT_EQ(v4.requests(), (QStringList{QStringLiteral("GET /status 0 None 0"),
                                          QStringLiteral("POST /status 4095 application/octet-stream 4095")}));
    const QStringList lines = takeLines();
    EXPECT_FALSE(hasLine(lines, QStringLiteral("IP-ping: 127.0.0.1 error - no data received")));
    // The 2 bytes are the body "OK", which rule 3 has compared.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("IP-ping response: 127.0.0.1 (2 bytes)")));

    // Without a full URL the entry's own port is probed.
    TIpPing byPort = probe(protHttp, v4.port);
    byPort.iTimeoutIp = 5000;
    byPort.bSendIp = true;
    byPort.sSendMsg = QStringLiteral("byport");
    EXPECT_TRUE(run(byPort).ipResult.bIpOk);
    // The third request of this server. value() gives an empty string if there are fewer, so the
    // comparison fails without reading past the end of the list.
    EXPECT_EQ(v4.requests().value(2), QStringLiteral("GET /byport 0 None 0"));

    // A directory of its own: the names of script and record are fixed, and the second server
    // would otherwise write into the files of the first.
    QDir().mkpath(m_home.path() + QStringLiteral("/v6"));
    THttpPeer v6(m_home.path() + QStringLiteral("/v6"), "::1");
    ASSERT_GT(v6.port, 0);
    TIpPing ip6 = probe(protHttp, 0);
    ip6.iTimeoutIp = 5000;
    ip6.bSendIp = true;
    ip6.sSendMsg = QStringLiteral("http://[::1]:") + QString::number(v6.port) + QStringLiteral("/v6");
    EXPECT_TRUE(run(ip6, QStringLiteral("::1"), ipt6).ipResult.bIpOk);
    EXPECT_EQ(v6.requests().value(0), QStringLiteral("GET /v6 0 None 0"));
}

TEST_F(ToolboxProbe, SilentWebServerEndsAtTheProbesLimit)
{
    THttpPeer silent(m_home.path(), "127.0.0.1", true);
    ASSERT_GT(silent.port, 0);
    TIpPing ip = probe(protHttp, 0);
    // The server accepts and then says nothing, so only this limit of 300 ms can end the request;
    // run() itself would wait 60 seconds.
    ip.iTimeoutIp = 300;
    ip.bSendIp = true;
    ip.sSendMsg = QStringLiteral("http://127.0.0.1:") + QString::number(silent.port) + QStringLiteral("/");
    const TPingResult r = run(ip);
    EXPECT_FALSE(r.ipResult.bIpOk);
    EXPECT_TRUE(hasLine(takeLines(), QStringLiteral("IP-ping response: 127.0.0.1 (0 bytes)")));
}

// Calls the gate directly with prepared counters, without starting a pass.
TEST_F(ToolboxProbe, IpActionProcessorGateAndInput)
{
    addProc("echo", 7);
    LogProps.LogLevel = lvDebug;
    struct Case {
        // seq is the run limit, with 0 for none; errThresh is the number of failures needed before
        // the processor runs, with 0 for none.
        qint32 seq, runs, errThresh, errors;
        // 0 means that the processor ran, 1 that the run limit was reached, 4 that there are too
        // few failures yet.
        qint32 code;
        // Runs are counted only under a limit: the second case goes from 0 to 1, while the last
        // one runs with limit 0 and stays at 0.
        qint32 runsAfter;
    } cases[] = {
        {2, 2, 0, 0, 1, 2}, // run limit reached
        {2, 0, 0, 0, 0, 1}, // counted run
        {0, 0, 3, 1, 4, 0}, // fewer failures than the threshold
        {0, 0, 3, 3, 0, 0}, // threshold reached: runs, counter -1
    };
    for (const Case &c : cases) {
        TIpPing ip = probe(protUdp, 9);
        ip.DataProcessor.ActProcAct = true;
        ip.DataProcessor.ActPreProcIdx = 7;
        ip.DataProcessor.iSequence = c.seq;
        ip.DataProcessor.iDataError = c.errThresh;
        TPingResult pr;
        InitPingResult(pr);
        pr.sAddr = QStringLiteral("127.0.0.1");
        pr.ipResult.procRuns = c.runs;
        pr.ipResult.procErrors = c.errors;
        // Never started; it only carries the settings and the counters that the probe works on.
        TPingThread pass(pr, 1000, 0, 128, ip);
        // From here to the end of the loop body the name probe means this object and hides the
        // fixture's function, which is why the settings are made above it.
        TIpProbe probe(pass);
        EXPECT_EQ(probe.RunIpActionProc(QStringLiteral("resp")), c.code) << c.seq << " " << c.errThresh;
        EXPECT_EQ(pass.Result().ipResult.procRuns, c.runsAfter);
        // A run set off by failures puts the counter to -1 and not to 0.
        if (c.errThresh > 0 && c.code == 0)
            EXPECT_EQ(pass.Result().ipResult.procErrors, -1);
    }
    const QStringList lines = takeLines();
    // The message holds a line for each value. icmp is -1 because no ICMP stage has run, and prot
    // 0 is protUdp.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("act_pp: 127.0.0.1 start [inpmsg: icmp=-1\nip=1\naddr: 127.0.0.1\nport: "
                                              "9\nprot: 0\nresp: resp\n  params: ]")))
        << lines.join('|').toStdString();
    EXPECT_EQ(ActionProcWord(1), QStringLiteral(" a_pp runs"));
    EXPECT_EQ(ActionProcWord(4), QStringLiteral(" a_pp wait"));
    // A code without a word of its own gives an empty text.
    EXPECT_TRUE(ActionProcWord(7).isEmpty());
}

TEST_F(ToolboxProbe, ProcessorRuleGetsEveryByte)
{
    // The echo processor hands back its input: the output equals sProcOut only when the
    // processor saw all three bytes, the zero byte included.
    PAutoListEntry e = addRuleEntry(8, rtProc, roEqu, QString());
    PRuleListEntry r = e->RuleEntries.first();
    PPreProcessor p = addProc("echo", 11);
    // The rule is given the processor itself, so this evaluation doesn't depend on a search by
    // number.
    r->Proc->Proc = p;
    r->Proc->idx = p->idx;
    r->bProcOut = true;
    // The length is needed: without it the text would end at the zero byte and hold only "A".
    r->sProcOut = QString::fromLatin1("A\0B", 3);
    EXPECT_TRUE(EvaluateRules(e, QStringLiteral("410042")));
    // Differs only in the byte after the zero, so the comparison must have gone past it.
    EXPECT_FALSE(EvaluateRules(e, QStringLiteral("410043")));
    // A processor rule without a processor gives no match; the OR list goes on.
    r->Proc->Proc = nullptr;
    auto *next = new TRuleListEntry;
    InitRuleListEntry(next, 0);
    next->rulrType = rtStr;
    next->resOP = roPosGr0;
    next->resValStr = QStringLiteral("B");
    e->RuleEntries.append(next);
    // In 410042 the second rule finds B, which is 42. Under OR that is enough although the first
    // rule gives no match; under AND the first rule makes the whole entry fail.
    e->bAndRuleList = false;
    EXPECT_TRUE(EvaluateRules(e, QStringLiteral("410042")));
    e->bAndRuleList = true;
    EXPECT_FALSE(EvaluateRules(e, QStringLiteral("410042")));
    // No entry, or an entry without rules, is no match here. The OK for an unknown rule number in
    // AnswerIsGatheredAndJudgedByTheRule is therefore not decided by EvaluateRules.
    EXPECT_FALSE(EvaluateRules(nullptr, QStringLiteral("41")));
    TAutoListEntry none;
    EXPECT_FALSE(EvaluateRules(&none, QStringLiteral("41")));
}

TEST_F(ToolboxProbe, AbandonedPassEndsAndFreesItself)
{
    TUdpPeer silent;
    // Compared with the number before the start and not with 0, as passes of other tests may still
    // be alive.
    const int before = TPingThread::LiveCount();
    TIpPing ip = probe(protUdp, silent.port);
    ip.iTimeoutIp = 600000; // far longer than the test may wait: only the stop request ends it
    TPingResult r;
    InitPingResult(r);
    r.sAddr = QStringLiteral("127.0.0.1");
    auto *t = new TPingThread(r, 1000, 1, 128, ip);
    ASSERT_TRUE(t->Start());
    // The first datagram shows that the pass is inside its IP probe, waiting for an answer, so the
    // abandon hits it in the middle of its work.
    ASSERT_TRUE(zeltest::waitFor([&] { return !silent.received().isEmpty(); }, 10000));
    // From here on the pass frees itself when it ends, so the test neither deletes it nor touches
    // it again; the pointer is cleared for that reason.
    t->Abandon();
    t = nullptr;
    // 30 seconds are far below the probe's 600, so a pass that ignored the request and waited for
    // its timeout would fail here.
    EXPECT_TRUE(zeltest::waitFor([&] { return TPingThread::LiveCount() == before; }, 30000));
}

// ---- the ICMP stage (raw sockets) ---------------------------------------------------------

TEST_F(ToolboxProbe, IcmpStageOnLoopback)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "raw ICMP sockets need root";
    struct Case {
        const char *addr;
        TIpAddrType type;
        int count;
        int success;
    } cases[] = {
        {"127.0.0.1", ipt4, 3, 3},
        {"127.0.0.9", ipt4, 1, 1},
        {"::1", ipt6, 2, 2}, // the compressed form answers too
        {"0:0:0:0:0:0:0:1", ipt6, 1, 1},
        {"localhost", iptUri, 1, 1},
    };
    for (const Case &c : cases) {
        TIpPing off = probe(protUdp, 9);
        // Without the IP probe the counters and the error come from the ICMP stage alone.
        off.bActiveIp = false;
        QElapsedTimer el;
        el.start();
        const TPingResult r = run(off, QString::fromLatin1(c.addr), c.type, true, c.count);
        EXPECT_EQ(r.successCount, c.success) << c.addr;
        EXPECT_EQ(r.pingCount, c.count) << c.addr;
        EXPECT_EQ(r.icmpError, 0) << c.addr;
        // The TTL of the reply, for which Linux uses 64 by default, and not the 128 the echo is
        // sent with.
        EXPECT_EQ(r.ttl, 64) << c.addr;
        // Loopback answers in far less than a millisecond, but each echo adds at least 1, so three
        // echoes give 3 or more.
        EXPECT_GE(r.pingTime, c.count) << c.addr;
        EXPECT_GT(r.lastPingOk, 0.0);
        // Three echoes have two pauses of 500 ms between them, 1000 ms in all; 900 leaves room for
        // timer inaccuracy.
        if (c.count == 3)
            EXPECT_GE(el.elapsed(), 900); // two pauses of IniPingPreTime
        // For a name the result also tells which address answered.
        if (c.type == iptUri)
            EXPECT_EQ(r.replyAddr, QStringLiteral("127.0.0.1"));
    }
}

TEST_F(ToolboxProbe, ReverseNameOnlyWhenAsked)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "raw ICMP sockets need root";
    TIpPing off = probe(protUdp, 9);
    off.bActiveIp = false;
    for (bool resolve : {false, true}) {
        TPingResult pr;
        InitPingResult(pr);
        pr.sAddr = QStringLiteral("127.0.0.1");
        pr.bActivePing = true;
        pr.bResolve = resolve;
        auto *t = new TPingThread(pr, 1000, 1, 128, off);
        ASSERT_TRUE(t->Start());
        ASSERT_TRUE(t->WaitFor(60000));
        const QString name = t->Result().resName;
        delete t;
        EXPECT_EQ(name.isEmpty(), !resolve) << name.toStdString();
        // An address that can't be resolved must not be passed off as its own name.
        EXPECT_NE(name, QStringLiteral("127.0.0.1"));
    }
}

TEST_F(ToolboxProbe, IcmpActionProcessorSeesItsInput)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "raw ICMP sockets need root";
    addProc("echo", 21);
    LogProps.LogLevel = lvDebug;
    TIpPing off = probe(protUdp, 9);
    off.bActiveIp = false;
    TPingResult pr;
    InitPingResult(pr);
    pr.sAddr = QStringLiteral("127.0.0.1");
    pr.bActivePing = true;
    pr.IpAddrType = ipt4;
    pr.icmpProc.ActProcAct = true;
    pr.icmpProc.ActPreProcIdx = 21;
    // Lets the processor run after a successful ping; the single echo to loopback provides one.
    pr.icmpProc.bStartOk = true;
    auto *t = new TPingThread(pr, 1000, 1, 128, off);
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(t->WaitFor(60000));
    EXPECT_EQ(t->Result().icmpProcRuns, 1);
    EXPECT_GT(t->Result().icmpProcTime, 0.0);
    EXPECT_EQ(t->Result().icmpProcErrors, 0);
    delete t;
    const QStringList lines = takeLines();
    bool found = false;
    // The time in the line changes from run to run, so only its beginning and its end are
    // compared. The end holds the result 0 and the input the processor was given.
    for (const QString &l : lines)
        found = found || (l.startsWith(QStringLiteral("icmp_proc: 127.0.0.1 finished : time=")) &&
                          l.endsWith(QStringLiteral(" result=0 [icmp=0\naddr: 127.0.0.1\n]")));
    EXPECT_TRUE(found) << lines.join('|').toStdString();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("icmp_proc: 127.0.0.1 start")));
}

} // namespace

namespace {

// Run only as a child without CAP_NET_RAW (below): the passes report "e_Unk" with no reply and
// the reason is logged once for the run.
TEST(ToolboxRawChild, NoRawSocketShowsUnknown)
{
    // The attempt itself decides and not the user id, because the child below still runs as root
    // and has only lost the capability.
    const int probe = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "runs only without CAP_NET_RAW (as the child of ToolboxProbeRaw)";
    }
    ResetSettings(QString());
    AppClosing = false;
    // The note about the failing socket is kept for the whole run, so it is cleared to make the
    // count at the end independent of earlier passes.
    TPingThread::ResetRunNotes();
    takeLines();
    TIpPing off;
    InitIpPing(off);
    off.bActiveIp = false;
    // Two passes, since one alone could not show that the reason is logged only once.
    for (int i = 0; i < 2; ++i) {
        TPingResult r;
        InitPingResult(r);
        r.sAddr = QStringLiteral("127.0.0.1");
        r.bActivePing = true;
        auto *t = new TPingThread(r, 500, 2, 128, off);
        ASSERT_TRUE(t->Start());
        ASSERT_TRUE(t->WaitFor(60000));
        EXPECT_EQ(t->Result().successCount, 0);
        EXPECT_EQ(t->Result().icmpError, -1);
        EXPECT_EQ(PingResultText(t->Result().icmpError), QStringLiteral("e_Unk"));
        delete t;
    }
    // Both passes failed, but the filter finds a single line.
    EXPECT_EQ(takeLines().filter(QStringLiteral("ping : raw ICMP socket failed : ")).size(), 1);
}

TEST(ToolboxProbeRaw, WithoutRawSocketsTheReasonIsLoggedOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop the capability for a child";
    QByteArray out, err;
    // Starts this same test program again, limited to the one child test. A program run by root
    // regains its capabilities from the bounding and the inheritable set, so the right is taken
    // out of both.
    const int rc = zeltest::runProgram(QStringLiteral("/usr/bin/setpriv"),
                                       {QStringLiteral("--bounding-set=-net_raw"),
                                        QStringLiteral("--inh-caps=-net_raw"), QCoreApplication::applicationFilePath(),
                                        QStringLiteral("--gtest_filter=ToolboxRawChild.*")},
                                       &out, &err);
    EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();
    // A skipped test also ends with code 0, but it isn't counted as passed. This line makes sure
    // that the child really did its checks.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

} // namespace

namespace {

// Runs a shell command with its output thrown away; 0 means success. Callers that only tidy up or
// prepare ignore the result.
int sh(const QString &cmd)
{
    return std::system((cmd + QStringLiteral(" >/dev/null 2>&1")).toLocal8Bit().constData());
}

struct TPassCase {
    const char *addr;
    qint32 ttl;
    qint32 success;
    const char *text; // the tree's result cell
};

// Run only inside the namespaces of ToolboxNetns (below): each address by its expected result.
TEST(ToolboxNetnsChild, Passes)
{
    const QByteArray which = qgetenv("ZEL_NETNS_CASES");
    if (which.isEmpty())
        GTEST_SKIP() << "runs only as the child of ToolboxNetns";
    ResetSettings(QString());
    // Sends one echo with the given TTL and returns successes, echoes and the error's word in one
    // text: a reply gives "1/1 [OK]", an expired TTL "0/1 [e_ExTTL]".
    auto pass = [](const QByteArray &addr, int ttl) {
        TIpPing off;
        InitIpPing(off);
        off.bActiveIp = false;
        TPingResult r;
        InitPingResult(r);
        r.sAddr = QString::fromLatin1(addr);
        r.bActivePing = true;
        auto *t = new TPingThread(r, 1000, 1, ttl, off);
        EXPECT_TRUE(t->Start());
        EXPECT_TRUE(t->WaitFor(60000));
        // A reference into the pass, so the text is put together before the pass is deleted.
        const TPingResult &out = t->Result();
        const QString cell = QString::number(out.successCount) + QLatin1Char('/') + QString::number(out.pingCount) +
                             QStringLiteral(" [") + PingResultText(out.icmpError) + QLatin1Char(']');
        delete t;
        return cell;
    };
    // The link may take a moment after it was made: the first case is asked until it holds.
    const QList<QByteArray> all = which.split(';');
    const QList<QByteArray> first = all.first().split(',');
    // At most 30 passes, ending with the first that gives the expected cell. The result isn't
    // checked here: the loop below asks this case again and reports it.
    for (int i = 0; i < 30 && pass(first[0], first[1].toInt()) != QString::fromLatin1(first[2]); ++i) {
    }
    for (const QByteArray &c : all) {
        const QList<QByteArray> f = c.split(',');
        EXPECT_EQ(pass(f[0], f[1].toInt()).toStdString(), f[2].toStdString()) << f[0].constData();
    }
}

TEST(ToolboxNetns, SilentLoopbackAndRouterErrors)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "network namespaces and raw ICMP need root";
    // The process id in the names keeps two runs on the same machine apart.
    const QString tag = QString::number(getpid());
    const QString q = QStringLiteral("ztbq") + tag, a = QStringLiteral("ztba") + tag, r = QStringLiteral("ztbr") + tag;
    // Set up before anything is created, so the namespaces are also removed when a skip or a
    // failed assertion leaves the test early. Deleting one that was never made just fails quietly
    // in sh. The link disappears together with its namespace.
    auto cleanup = qScopeGuard([&] {
        for (const QString &n : {q, a, r})
            sh(QStringLiteral("ip netns del ") + n);
    });
    for (const QString &n : {q, a, r}) {
        if (sh(QStringLiteral("ip netns add ") + n) != 0)
            GTEST_SKIP() << "ip netns not available";
        // A new namespace starts with its loopback interface down.
        sh(QStringLiteral("ip netns exec ") + n + QStringLiteral(" ip link set lo up"));
    }
    // This namespace keeps its loopback but ignores echoes, which gives a ping without any answer.
    sh(QStringLiteral("ip netns exec ") + q + QStringLiteral(" sysctl -w net.ipv4.icmp_echo_ignore_all=1"));
    // Linux limits interface names to 15 characters, so only the last six digits of the tag are
    // used here.
    const QString va = QStringLiteral("tba") + tag.right(6), vr = QStringLiteral("tbr") + tag.right(6);
    // A virtual cable with one end in each namespace: a is the host that pings, r its router.
    ASSERT_EQ(sh(QStringLiteral("ip link add %1 netns %2 type veth peer name %3 netns %4").arg(va, a, vr, r)), 0);
    const QString ea = QStringLiteral("ip netns exec ") + a + QLatin1Char(' ');
    const QString er = QStringLiteral("ip netns exec ") + r + QLatin1Char(' ');
    // The address and the link come before the default route, which is only accepted once the
    // gateway can be reached. The router then treats three networks differently: 10.80.1 is
    // refused by rule, 10.80.2 is unreachable, and 10.80.3 is forwarded, so that a TTL can run out
    // on the way.
    for (const QString &c : {ea + QStringLiteral("ip addr add 10.79.0.2/24 dev ") + va,
                             ea + QStringLiteral("ip link set ") + va + QStringLiteral(" up"),
                             ea + QStringLiteral("ip route add default via 10.79.0.1"),
                             er + QStringLiteral("ip addr add 10.79.0.1/24 dev ") + vr,
                             er + QStringLiteral("ip link set ") + vr + QStringLiteral(" up"),
                             er + QStringLiteral("sysctl -w net.ipv4.ip_forward=1"),
                             er + QStringLiteral("ip route add prohibit 10.80.1.0/24"),
                             er + QStringLiteral("ip route add unreachable 10.80.2.0/24"),
                             er + QStringLiteral("ip route add 10.80.3.0/24 dev ") + vr})
        sh(c);
    // Runs this test program inside the namespace, limited to the child test, which inherits the
    // cases through the environment.
    auto child = [&](const QString &ns, const QByteArray &cases) {
        QByteArray out, err;
        zeltest::EnvVar env("ZEL_NETNS_CASES", cases);
        const int rc = zeltest::runProgram(QStringLiteral("/usr/sbin/ip"),
                                           {QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                            QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=ToolboxNetnsChild.*")},
                                           &out, &err);
        EXPECT_EQ(rc, 0) << out.toStdString() << err.toStdString();
        // Needed beside the exit code, because a child that skipped its test would also return 0.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    };
    child(q, "127.0.0.1,128,0/1 [e_Other]");
    // The router itself comes first, as its plain reply shows that the link is up; the child
    // repeats that case until it holds. The last case has TTL 1, which the router counts down to 0
    // and answers with "time exceeded" where the others start at 64.
    child(a, "10.79.0.1,64,1/1 [OK];10.80.1.5,64,0/1 [e_UAdmin];10.80.2.5,64,0/1 [e_UAddr];10.80.3.5,1,0/1 [e_ExTTL]");
}

} // namespace
