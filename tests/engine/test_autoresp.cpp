// Automatic-response engine: rule evaluation (every rule type and operator), entry matching
// (AND/OR, no rules, inactive rules, first match), processors as rules and as answers, the
// pass (11 records, caps, acknowledge-only), the running thread with its posted codes, the
// answer path of the main window, and client records freed while records wait.
#include "engine/thrdAutoResp.h"

#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "engine/cl_dataproc.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

QString pluginPath(const char *kind)
{
    return zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_") + QLatin1String(kind) + QStringLiteral(".so");
}

// ---- rules --------------------------------------------------------------------------------

struct RuleCase {
    const char *name;
    TRuleType type;
    qint32 pos, bytes;
    TValueOperator maskOp;
    qint64 maskVal;
    qint32 resOp; // may lie outside the enumeration
    qint64 resValInt;
    const char *resValStr;
    const char *hex;
    bool match;
};

void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class AutoRespRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AutoRespRule, Matches)
{
    const RuleCase &c = GetParam();
    TRuleListEntry r;
    r.rulrType = c.type;
    r.iPos = c.pos;
    r.iBytes = c.bytes;
    r.maskOP = c.maskOp;
    r.maskVal = c.maskVal;
    r.resOP = static_cast<TResultOperator>(c.resOp);
    r.resValInt = c.resValInt;
    r.resValStr = QString::fromUtf8(c.resValStr);
    EXPECT_EQ(AutoRespRuleMatches(r, QString::fromLatin1(c.hex)), c.match);
}

constexpr qint64 NoMask = 0;

INSTANTIATE_TEST_SUITE_P(
    Table, AutoRespRule,
    ::testing::Values(
        // integer: slice A234 at byte 2, masked with 0FFF gives 0234
        RuleCase{"IntAndMaskEqual", rtInt, 2, 2, voAnd, 0x0FFF, roEqu, 0x0234, "", "0011A23455", true},
        RuleCase{"IntAndMaskOther", rtInt, 2, 2, voAnd, 0x0FFF, roEqu, 0x0235, "", "0011A23455", false},
        RuleCase{"IntOrMask", rtInt, 0, 1, voOR, 0xF0, roEqu, 0xF5, "", "05", true},
        RuleCase{"IntXorMask", rtInt, 0, 1, voXOR, 0xFF, roEqu, 0x0F, "", "F0", true},
        RuleCase{"IntMaskOutsideEnum", rtInt, 0, 1, static_cast<TValueOperator>(9), 0xFF, roEqu, 0x12, "", "12", true},
        // the rule's value is on the left: R > M
        RuleCase{"GtMatchesSmaller", rtInt, 0, 1, voNone, NoMask, roGt, 0x10, "", "0F", true},
        RuleCase{"GtNotLarger", rtInt, 0, 1, voNone, NoMask, roGt, 0x10, "", "11", false},
        RuleCase{"GteEqual", rtInt, 0, 1, voNone, NoMask, roGte, 0x10, "", "10", true},
        RuleCase{"GteSmaller", rtInt, 0, 1, voNone, NoMask, roGte, 0x10, "", "0F", true},
        RuleCase{"GteLarger", rtInt, 0, 1, voNone, NoMask, roGte, 0x10, "", "11", false},
        RuleCase{"LoeEqual", rtInt, 0, 1, voNone, NoMask, reLoe, 0x10, "", "10", true},
        RuleCase{"LoeLarger", rtInt, 0, 1, voNone, NoMask, reLoe, 0x10, "", "11", true},
        RuleCase{"LoeSmaller", rtInt, 0, 1, voNone, NoMask, reLoe, 0x10, "", "0F", false},
        RuleCase{"LtLarger", rtInt, 0, 1, voNone, NoMask, roLt, 0x10, "", "11", true},
        RuleCase{"LtEqual", rtInt, 0, 1, voNone, NoMask, roLt, 0x10, "", "10", false},
        RuleCase{"UeOther", rtInt, 0, 1, voNone, NoMask, roUe, 0x10, "", "11", true},
        RuleCase{"UeEqual", rtInt, 0, 1, voNone, NoMask, roUe, 0x10, "", "10", false},
        RuleCase{"EquLowerCaseHex", rtInt, 0, 2, voNone, NoMask, roEqu, 0xABCD, "", "abcd", true},
        // eight bytes with the top bit set are negative
        RuleCase{"EightBytesMinusOneLt", rtInt, 0, 8, voNone, NoMask, roLt, 0, "", "FFFFFFFFFFFFFFFF", false},
        RuleCase{"EightBytesMinusOneGt", rtInt, 0, 8, voNone, NoMask, roGt, 0, "", "FFFFFFFFFFFFFFFF", true},
        RuleCase{"NineBytesNoNumber", rtInt, 0, 9, voNone, NoMask, roUe, 0, "", "000000000000000001", false},
        RuleCase{"SliceBeyondData", rtInt, 2, 2, voNone, NoMask, roUe, 0, "", "001122", false},
        RuleCase{"SliceToTheEnd", rtInt, 1, 2, voNone, NoMask, roEqu, 0x1122, "", "001122", true},
        RuleCase{"NoBytes", rtInt, 0, 0, voNone, NoMask, roUe, 1, "", "00", false},
        RuleCase{"NegativePos", rtInt, -1, 1, voNone, NoMask, roUe, 1, "", "00", false},
        RuleCase{"IntOperatorOutsideEnum", rtInt, 0, 1, voNone, NoMask, 42, 0, "", "00", false},
        RuleCase{"IntWithPosOperator", rtInt, 0, 1, voNone, NoMask, roPosGr0, 0, "", "00", false},
        // string: "Pos > 0" / "Pos = 0" search the data for the value's bytes: the hex text
        // 0415 holds "41" only across the byte boundary, which is no hit
        RuleCase{"PosNotAcrossBytes", rtStr, 0, 0, voNone, NoMask, roPosGr0, 0, "A", "0415", false},
        RuleCase{"PosEq0NotAcrossBytes", rtStr, 0, 0, voNone, NoMask, roPosEq0, 0, "A", "0415", true},
        RuleCase{"PosOddHitThenByteHit", rtStr, 0, 0, voNone, NoMask, roPosGr0, 0, "A", "041541", true},
        RuleCase{"PosAtFirstByte", rtStr, 0, 0, voNone, NoMask, roPosGr0, 0, "AB", "414243", true},
        RuleCase{"PosAtLastByte", rtStr, 0, 0, voNone, NoMask, roPosGr0, 0, "C", "414243", true},
        RuleCase{"PosEq0OnlyAcross", rtStr, 0, 0, voNone, NoMask, roPosEq0, 0, "\x14", "0141", true},
        RuleCase{"PosNotFound", rtStr, 5, 9, voNone, NoMask, roPosGr0, 0, "B", "0415", false},
        RuleCase{"PosEq0NotFound", rtStr, 0, 0, voNone, NoMask, roPosEq0, 0, "B", "0415", true},
        RuleCase{"PosEmptyValueNeverFound", rtStr, 0, 0, voNone, NoMask, roPosGr0, 0, "", "0415", false},
        RuleCase{"PosEq0EmptyValue", rtStr, 0, 0, voNone, NoMask, roPosEq0, 0, "", "0415", true},
        RuleCase{"PosUtf8Value", rtStr, 0, 0, voNone, NoMask, roPosGr0, 0, "\xc3\xa4", "41C3A442", true},
        // string "=" / "<>": the slice against the hex text of the value
        RuleCase{"StrEqual", rtStr, 1, 2, voNone, NoMask, roEqu, 0, "BC", "41424344", true},
        RuleCase{"StrEqualWrongLength", rtStr, 1, 2, voNone, NoMask, roEqu, 0, "B", "41424344", false},
        RuleCase{"StrUe", rtStr, 1, 2, voNone, NoMask, roUe, 0, "BD", "41424344", true},
        RuleCase{"StrUeSame", rtStr, 1, 2, voNone, NoMask, roUe, 0, "BC", "41424344", false},
        RuleCase{"StrBeyondData", rtStr, 3, 2, voNone, NoMask, roUe, 0, "X", "41424344", false},
        RuleCase{"StrGtNever", rtStr, 0, 1, voNone, NoMask, roGt, 0, "A", "41", false},
        // processor rule without a loaded library, and an unknown type
        RuleCase{"ProcWithoutLibrary", rtProc, 0, 0, voNone, NoMask, roEqu, 0, "", "41", false},
        RuleCase{"TypeOutsideEnum", static_cast<TRuleType>(5), 0, 1, voNone, NoMask, roEqu, 0x41, "", "41", false}),
    [](const ::testing::TestParamInfo<RuleCase> &i) { return std::string(i.param.name); });

// ---- fixtures -----------------------------------------------------------------------------

// A headless main window: records the posted action codes and the answers it is asked to send.
class FakeMain : public QObject, public TMainWindowIntf {
public:
    FakeMain() { m_handle = RegisterWindowHandle(this); }
    HWND Handle() const override { return m_handle; }
    void LogClientMsg(const QString &, PClientListEntry, TLogLevel) override {}
    void SendToClient(const QString &text, const QString &origText, bool isText, PClientListEntry client,
                      PDataPacket packet) override
    {
        EXPECT_EQ(text, origText);
        EXPECT_EQ(packet, nullptr);
        sent.append({text, isText, client, client ? client->IpPort : -1});
    }
    bool IsConnectionActive() const override { return true; }
    bool event(QEvent *e) override
    {
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            if (m->Msg == ProgramProfile().MsgAction) {
                codes.append(int(m->WParam));
                EXPECT_EQ(m->LParam, 0);
                if (m->WParam == AutoRespActionAnswers && drainOnTen)
                    SendAutoRespAnswers(this);
            }
            return true;
        }
        return QObject::event(e);
    }
    struct Sent {
        QString text;
        bool isText;
        PClientListEntry client;
        qint32 port; // read while sending: the record must still be there
    };
    QList<Sent> sent;
    QList<int> codes;
    bool drainOnTen = false;

private:
    HWND m_handle = 0;
};

class AutoRespEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldConfig = ConfigDir;
        ConfigDir = m_home.path() + QStringLiteral("/Karvento/ZelServer/");
        QDir().mkpath(ConfigDir);
        MainWindow = &m_main;
    }
    void TearDown() override
    {
        StopAutoResponsThread(m_thread);
        SetAutoRespPassWaitMs(0);
        ClearAutoRespInList();
        ClearAutoRespOutList();
        ClearAutoList();
        ClearClientList();
        for (PPreProcessor p : m_procs)
            FreePreProcessor(p);
        MainWindow = nullptr;
        ConfigDir = m_oldConfig;
    }
    PAutoListEntry addEntry(const QString &data, bool andRules = true)
    {
        auto *e = new TAutoListEntry;
        InitAutoListEntry(e, 1);
        e->sData = data;
        e->bAndRuleList = andRules;
        AutoRespList.append(e);
        return e;
    }
    PRuleListEntry addRule(PAutoListEntry e, TRuleType type, TResultOperator op, const QString &value)
    {
        auto *r = new TRuleListEntry;
        InitRuleListEntry(r, 1);
        r->rulrType = type;
        r->resOP = op;
        r->resValStr = value;
        e->RuleEntries.append(r);
        return r;
    }
    // "Pos > 0" rule: the entry sees the text somewhere in the block.
    PRuleListEntry addPosRule(PAutoListEntry e, const QString &text) { return addRule(e, rtStr, roPosGr0, text); }
    PPreProcessor proc(const char *kind)
    {
        auto *p = new TPreProcessor;
        InitPreProcessor(p);
        p->sName = QLatin1String(kind);
        p->sDllFn = pluginPath(kind);
        m_procs.append(p);
        return p;
    }
    // Chooses a processor for a use and loads its copy.
    void useProc(PClSvrPreProcessor use, const char *kind, const QString &params = QString())
    {
        use->Proc = proc(kind);
        use->idx = use->Proc->idx;
        use->ProcessParams = params;
        ASSERT_TRUE(LoadDataProcessorCopy(use)) << kind;
    }
    // The "slow" test processor's gate on Entry, closed: Running() is 1 while a call waits in
    // it, OpenGate(1) lets every call return. Both null when the library lacks them.
    struct TGate {
        int32_t (*Running)() = nullptr;
        void (*OpenGate)(int32_t) = nullptr;
    };
    TGate closedGate(PAutoListEntry e)
    {
        useProc(e->Proc, "slow", QStringLiteral("gate"));
        TGate g;
        g.Running = reinterpret_cast<int32_t (*)()>(DataProcessorEntry(e->Proc->LibHandle, "ZelProcRunning"));
        g.OpenGate = reinterpret_cast<void (*)(int32_t)>(DataProcessorEntry(e->Proc->LibHandle, "ZelProcOpenGate"));
        if (g.OpenGate)
            g.OpenGate(0);
        return g;
    }
    PClientListEntry addClient(qint32 port)
    {
        auto *c = new TClientListEntry;
        InitClientListEntry(c);
        c->IpAddr = 0x7F000001;
        c->IpPort = port;
        c->ClientId = port;
        c->bActive = true;
        c->bChecked = true;
        ClientList.Add(c);
        return c;
    }
    static qsizetype inCount() { return AutoRespInList.Count(); }
    static qsizetype outCount() { return AutoRespOutList.Count(); }
    QStringList outTexts()
    {
        QStringList l;
        TThreadList<PInOutMsgListEntry>::Guard g(AutoRespOutList);
        for (PInOutMsgListEntry r : *g)
            l << r->sData;
        return l;
    }
    void startThread()
    {
        m_thread = StartAutoResponsThread(m_main.Handle());
        ASSERT_TRUE(m_thread);
    }
    // Stops the thread from a thread of its own; true when it has ended within the bound,
    // which lies far below LongPassWaitMs, so only a stop that wakes the thread can meet it.
    bool stopEndsThreadWithin(int boundMs)
    {
        const std::shared_ptr<TThreadControl> ctl = m_thread;
        std::thread stopper([this] { StopAutoResponsThread(m_thread); });
        const bool ended = zeltest::waitFor([&] { return ctl->Finished(); }, boundMs);
        stopper.join();
        return ended;
    }
    // A wait between passes that no bound of these tests comes near.
    static constexpr int LongPassWaitMs = 120000;
    static constexpr int BoundMs = 30000;

    zeltest::TempHome m_home;
    QString m_oldConfig;
    FakeMain m_main;
    QList<PPreProcessor> m_procs;
    std::shared_ptr<TThreadControl> m_thread;
};

// ---- entries ------------------------------------------------------------------------------

TEST_F(AutoRespEngine, AndOrNoRulesAndInactiveRules)
{
    PAutoListEntry andE = addEntry("01");
    addPosRule(andE, "A"); // matches 41
    addPosRule(andE, "Z"); // does not
    PAutoListEntry orE = addEntry("02", false);
    addPosRule(orE, "A");
    addPosRule(orE, "Z");
    EXPECT_FALSE(AutoRespEntryMatches(*andE, "41"));
    EXPECT_TRUE(AutoRespEntryMatches(*orE, "41"));
    EXPECT_FALSE(AutoRespEntryMatches(*orE, "42"));

    PAutoListEntry none = addEntry("03");
    EXPECT_TRUE(AutoRespEntryMatches(*none, "00"));

    // An inactive rule takes no part: the AND entry now only needs "A".
    andE->RuleEntries[1]->bAct = false;
    EXPECT_TRUE(AutoRespEntryMatches(*andE, "41"));
    orE->RuleEntries[0]->bAct = false;
    EXPECT_FALSE(AutoRespEntryMatches(*orE, "41"));
    // Rules that are all inactive make no entry without rules.
    andE->RuleEntries[0]->bAct = false;
    EXPECT_FALSE(AutoRespEntryMatches(*andE, "41"));
}

TEST_F(AutoRespEngine, FirstActiveMatchingEntryAnswersOnce)
{
    PAutoListEntry off = addEntry("AA");
    off->bAct = false;
    PAutoListEntry b = addEntry("BB");
    addPosRule(b, "B");
    PAutoListEntry c = addEntry("CC");
    addPosRule(c, "B");
    PAutoListEntry all = addEntry("DD");
    EXPECT_EQ(FindAutoRespEntry(AutoRespList, "42"), b);
    EXPECT_EQ(FindAutoRespEntry(AutoRespList, "00"), all);
    SetAutoListEntryActive(b, false);
    EXPECT_EQ(FindAutoRespEntry(AutoRespList, "42"), c);

    QueueAutoRespInput("42", nullptr);
    EXPECT_TRUE(AutoRespPass());
    EXPECT_EQ(outTexts(), QStringList{"CC"});
}

TEST_F(AutoRespEngine, ProcessorRules)
{
    PAutoListEntry e = addEntry("01");
    PRuleListEntry r = addRule(e, rtProc, roEqu, QString());
    EXPECT_FALSE(AutoRespRuleMatches(*r, "41")); // no library loaded
    useProc(r->Proc, "echo");
    EXPECT_TRUE(AutoRespRuleMatches(*r, "41"));
    // "check output": the output must equal the expected text
    r->bProcOut = true;
    r->sProcOut = QStringLiteral("41");
    EXPECT_TRUE(AutoRespRuleMatches(*r, "41"));
    EXPECT_FALSE(AutoRespRuleMatches(*r, "42"));

    PAutoListEntry f = addEntry("02");
    PRuleListEntry fr = addRule(f, rtProc, roEqu, QString());
    useProc(fr->Proc, "fail");
    EXPECT_FALSE(AutoRespRuleMatches(*fr, "41"));
    fr->Proc->ProcessParams = QStringLiteral("throw");
    EXPECT_FALSE(AutoRespRuleMatches(*fr, "41"));
}

TEST_F(AutoRespEngine, ProcessorAnswers)
{
    struct {
        const char *plugin;
        const char *params;
        QString answer;
    } cases[] = {
        {"upper", "hex", QStringLiteral("48454C4C4F")}, // the output replaces sData
        {"echo", "", QStringLiteral("68656C6C6F")},
        {"fail", "", QStringLiteral("DATA")}, // a failing processor leaves sData
        {"fail", "throw", QStringLiteral("DATA")},
        {"nullbuf", "", QString()}, // success without output: empty answer
        {"zerolen", "", QString()},
        {"partial", "", QStringLiteral("DATA")},
    };
    for (const auto &c : cases) {
        PAutoListEntry e = addEntry("DATA");
        useProc(e->Proc, c.plugin, QLatin1String(c.params));
        EXPECT_EQ(AutoRespAnswer(*e, "68656C6C6F"), c.answer) << c.plugin << " " << c.params;
        ClearAutoList();
    }
    // Without a processor the entry's data answer; an empty answer is still queued.
    PAutoListEntry e = addEntry("DATA");
    useProc(e->Proc, "nullbuf");
    QueueAutoRespInput("00", nullptr);
    EXPECT_TRUE(AutoRespPass());
    EXPECT_EQ(outTexts(), QStringList{QString()});
}

// A processor's text answer leaves byte for byte: bytes that are no UTF-8 are handed on as
// hex, valid UTF-8 (zero bytes included) as the text it is.
TEST_F(AutoRespEngine, ProcessorTextAnswersKeepTheirBytes)
{
    struct {
        const char *hex; // the received block, which the bytes processor hands back
        bool text;       // whether the answer stays text
    } cases[] = {
        {"FF0041C328", false}, {"C328", false},      {"EDA080", false}, // a UTF-16 surrogate in UTF-8 form
        {"C3A40041", true},    {"48454C4C4F", true},
    };
    PAutoListEntry e = addEntry("DATA");
    e->bText = true;
    useProc(e->Proc, "bytes");
    PClientListEntry c = addClient(1001);
    for (const auto &k : cases) {
        const QByteArray bytes = QByteArray::fromHex(k.hex);
        QueueAutoRespInput(QString::fromLatin1(k.hex), c);
        ASSERT_TRUE(AutoRespPass()) << k.hex;
        m_main.sent.clear();
        EXPECT_EQ(SendAutoRespAnswers(&m_main), 1);
        ASSERT_EQ(m_main.sent.size(), 1);
        const FakeMain::Sent &s = m_main.sent.first();
        EXPECT_EQ(s.isText, k.text) << k.hex;
        // what the main window puts on the wire: text as UTF-8, hex as its bytes
        const QByteArray wire = s.isText ? s.text.toUtf8() : QByteArray::fromHex(s.text.toLatin1());
        EXPECT_EQ(wire.toHex().toUpper(), bytes.toHex().toUpper()) << k.hex;
    }
    // A hex entry's processor output is taken as the hex text it is.
    e->bText = false;
    bool text = true;
    EXPECT_EQ(AutoRespAnswer(*e, "3431", &text), QStringLiteral("41"));
    EXPECT_FALSE(text);
}

// Rules as the list file stores them: an operator or a rule type outside its enumeration,
// read by the list reader, never matches. Each rule would match the block 41 with the
// default operator ("=") or type (integer).
TEST_F(AutoRespEngine, StoredOperatorOrTypeOutsideTheEnumerationNeverMatches)
{
    struct {
        const char *name;
        const char *resOP;
        const char *rulrType;
        bool match;
    } cases[] = {
        {"in range", "0", "0", true},      {"operator 8", "8", "0", false}, {"operator 42", "42", "0", false},
        {"operator -1", "-1", "0", false}, {"type 3", "0", "3", false},     {"type 7", "0", "7", false},
        {"type -2", "0", "-2", false},
    };
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AutoResponseList>");
    for (const auto &c : cases)
        xml += QStringLiteral("<Auto_entry><sName>%1</sName><sData>AA</sData><RuleEntries><RuleEntry>"
                              "<iPos>0</iPos><iBytes>1</iBytes><resValInt>65</resValInt><resValStr>A</resValStr>"
                              "<resOP>%2</resOP><rulrType>%3</rulrType></RuleEntry></RuleEntries></Auto_entry>")
                   .arg(QLatin1String(c.name), QLatin1String(c.resOP), QLatin1String(c.rulrType));
    xml += QStringLiteral("</AutoResponseList>\n");
    const QString fn = m_home.path() + QStringLiteral("/autolist_range.xml");
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml.toUtf8());
    f.close();
    ASSERT_TRUE(ReadAutoListXml(fn));
    ASSERT_EQ(AutoRespList.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < AutoRespList.size(); ++i) {
        const auto &c = cases[i];
        ASSERT_EQ(AutoRespList[i]->sName, QLatin1String(c.name));
        EXPECT_EQ(AutoRespEntryMatches(*AutoRespList[i], "41"), c.match) << c.name;
        // OR entries too: the rule is not tried with another meaning.
        AutoRespList[i]->bAndRuleList = false;
        EXPECT_EQ(AutoRespEntryMatches(*AutoRespList[i], "41"), c.match) << c.name;
    }
    // Only the in-range entry answers; the others are passed by.
    std::rotate(AutoRespList.begin(), AutoRespList.begin() + 1, AutoRespList.end());
    EXPECT_EQ(FindAutoRespEntry(AutoRespList, "41"), AutoRespList.last());
}

// ---- the pass -----------------------------------------------------------------------------

TEST_F(AutoRespEngine, PassTakesElevenRecordsInOrder)
{
    PAutoListEntry e = addEntry("00");
    e->bText = true;
    for (int i = 0; i < 25; ++i)
        QueueAutoRespInput(QString::number(i), nullptr);
    int taken = 0;
    for (int want : {11, 11, 3, 0}) {
        AutoRespPass(&taken);
        EXPECT_EQ(taken, want);
    }
    EXPECT_EQ(outCount(), 25);
    TThreadList<PInOutMsgListEntry>::Guard g(AutoRespOutList);
    for (PInOutMsgListEntry r : *g) {
        EXPECT_EQ(r->sData, QStringLiteral("00"));
        EXPECT_TRUE(r->bText);
    }
}

TEST_F(AutoRespEngine, CapsDropTheOldest)
{
    for (int i = 0; i < 1500; ++i)
        QueueAutoRespInput(QString::number(i, 16).rightJustified(4, QLatin1Char('0')), nullptr);
    EXPECT_EQ(inCount(), AutoRespInMax + 1);
    {
        TThreadList<PInOutMsgListEntry>::Guard g(AutoRespInList);
        EXPECT_EQ(g->first()->sData, QString::number(1500 - 1001, 16).rightJustified(4, QLatin1Char('0')));
        EXPECT_EQ(g->last()->sData, QString::number(1499, 16).rightJustified(4, QLatin1Char('0')));
    }
    // Every block answers with itself (echo), so the kept answers show which were dropped.
    PAutoListEntry e = addEntry("00");
    useProc(e->Proc, "echo");
    while (inCount() > 0)
        AutoRespPass();
    EXPECT_EQ(outCount(), AutoRespOutMax + 1);
    const QStringList out = outTexts();
    EXPECT_EQ(out.first(), QString::number(1500 - 101, 16).rightJustified(4, QLatin1Char('0')));
    EXPECT_EQ(out.last(), QString::number(1499, 16).rightJustified(4, QLatin1Char('0')));
}

TEST_F(AutoRespEngine, AcknowledgeOnlyMarksTheClient)
{
    PAutoListEntry e = addEntry("FF");
    e->bAckn = true;
    addPosRule(e, "A");
    addEntry("EE"); // a later entry that would answer everything
    PClientListEntry c = addClient(1000);
    const QDateTime before = QDateTime::currentDateTime();
    QueueAutoRespInput("41", c);
    QueueAutoRespInput("41", nullptr); // serial-line data: nothing happens
    EXPECT_FALSE(AutoRespPass());
    EXPECT_EQ(outCount(), 0);
    EXPECT_TRUE(c->AutoResp.bAckn);
    EXPECT_GE(c->AutoResp.AcknTime, before);
    QueueAutoRespInput("42", c); // not acknowledged: the next entry answers
    EXPECT_TRUE(AutoRespPass());
    EXPECT_EQ(outTexts(), QStringList{"EE"});
}

// ---- the answer path ----------------------------------------------------------------------

TEST_F(AutoRespEngine, AnswersAreSentInOrderToTheirClients)
{
    PClientListEntry a = addClient(1001);
    PClientListEntry b = addClient(1002);
    PAutoListEntry text = addEntry("hello");
    text->bText = true;
    addPosRule(text, "t");
    PAutoListEntry empty = addEntry(QString());
    addPosRule(empty, "e");
    addEntry("0A0B");
    QueueAutoRespInput(BufferToHex(QByteArray("t")), a);
    QueueAutoRespInput(BufferToHex(QByteArray("e")), b);
    QueueAutoRespInput(BufferToHex(QByteArray("x")), b);
    QueueAutoRespInput(BufferToHex(QByteArray("x")), nullptr);
    EXPECT_TRUE(AutoRespPass());
    ASSERT_EQ(outCount(), 4);
    EXPECT_EQ(SendAutoRespAnswers(&m_main), 4);
    EXPECT_EQ(outCount(), 0);
    ASSERT_EQ(m_main.sent.size(), 3); // the empty answer is not sent
    EXPECT_EQ(m_main.sent[0].text, QStringLiteral("hello"));
    EXPECT_TRUE(m_main.sent[0].isText);
    EXPECT_EQ(m_main.sent[0].client, a);
    EXPECT_EQ(m_main.sent[1].text, QStringLiteral("0A0B"));
    EXPECT_FALSE(m_main.sent[1].isText);
    EXPECT_EQ(m_main.sent[1].client, b);
    EXPECT_EQ(m_main.sent[2].client, nullptr);
    EXPECT_TRUE(a->SeqTime.isValid());
    EXPECT_TRUE(b->SeqTime.isValid()); // also for its empty answer
    EXPECT_EQ(SendAutoRespAnswers(&m_main), 0);
}

// A client record freed by the client list while its block and then its answer wait stays
// valid for them, and is released once the answer has gone.
TEST_F(AutoRespEngine, ClientFreedWhileRecordsWait)
{
    addEntry("0102");
    PClientListEntry c = addClient(2001);
    AddRefClientListEntry(c); // the test's own look at the record
    QueueAutoRespInput("00", c);
    QueueAutoRespInput("01", c);
    EXPECT_EQ(c->RefCount.load(), 4);
    ClearClientList(); // the list lets the record go (pruned or deleted)
    EXPECT_EQ(c->RefCount.load(), 3);
    ASSERT_TRUE(AutoRespPass());
    EXPECT_EQ(c->RefCount.load(), 3); // now held by the answers
    SendAutoRespAnswers(&m_main);
    ASSERT_EQ(m_main.sent.size(), 2);
    EXPECT_EQ(m_main.sent[0].port, 2001);
    EXPECT_EQ(c->RefCount.load(), 1);
    // Dropped records give their reference back too.
    AddRefClientListEntry(c);
    for (int i = 0; i < AutoRespInMax + 5; ++i)
        QueueAutoRespInput("00", c);
    EXPECT_EQ(c->RefCount.load(), 2 + AutoRespInMax + 1);
    ClearAutoRespInList();
    EXPECT_EQ(c->RefCount.load(), 2);
    ReleaseClientListEntry(c);
    ReleaseClientListEntry(c);
}

// ---- the thread ---------------------------------------------------------------------------

TEST_F(AutoRespEngine, ThreadAnswersBurstAndPostsTenThenEleven)
{
    addEntry("4F4B");
    m_main.drainOnTen = true;
    startThread();
    PClientListEntry c = addClient(3001);
    for (int i = 0; i < 25; ++i)
        QueueAutoRespInput("00", c);
    ASSERT_TRUE(zeltest::waitFor([&] { return m_main.sent.size() == 25; }));
    // Posts come in pairs, 10 then 11, one pair per pass that answered.
    ASSERT_TRUE(zeltest::waitFor([&] { return m_main.codes.size() % 2 == 0; }));
    ASSERT_GE(m_main.codes.size(), 2);
    ASSERT_LE(m_main.codes.size(), 2 * 25);
    for (int i = 0; i < m_main.codes.size(); i += 2) {
        EXPECT_EQ(m_main.codes[i], 10);
        EXPECT_EQ(m_main.codes[i + 1], 11);
    }
    // The thread keeps running.
    QueueAutoRespInput("00", c);
    ASSERT_TRUE(zeltest::waitFor([&] { return m_main.sent.size() == 26; }));
    for (const auto &s : m_main.sent) {
        EXPECT_EQ(s.text, QStringLiteral("4F4B"));
        EXPECT_EQ(s.client, c);
    }
    StopAutoResponsThread(m_thread);
    EXPECT_FALSE(m_thread);
}

// The thread waits on its input list between passes: with a wait far longer than the bound,
// each block queued while it waits is answered, so it was taken by the list's wake, and a stop
// during the wait ends the thread.
TEST_F(AutoRespEngine, BlockQueuedWhileWaitingIsTakenAtOnce)
{
    SetAutoRespPassWaitMs(LongPassWaitMs);
    addEntry("4F4B");
    startThread();
    PClientListEntry c = addClient(3003);
    for (int i = 1; i <= 3; ++i) {
        // Time for the thread to finish its pass and enter the wait.
        zeltest::waitFor([] { return false; }, 100);
        QueueAutoRespInput(ByteToHex(quint8(i)), c);
        ASSERT_TRUE(zeltest::waitFor([&] { return outCount() == i; }, BoundMs)) << "block " << i;
    }
    EXPECT_EQ(outTexts(), QStringList(3, QStringLiteral("4F4B")));
    EXPECT_EQ(inCount(), 0);
    EXPECT_TRUE(stopEndsThreadWithin(BoundMs));
    EXPECT_FALSE(m_thread);
}

// A full pass that leaves records queued pauses before the next one (the main window takes the
// answers meanwhile): the backlog stays queued while the pause lasts, and a stop ends the pause.
TEST_F(AutoRespEngine, FullPassPausesBeforeTheBacklog)
{
    SetAutoRespPassWaitMs(LongPassWaitMs);
    addEntry("01");
    for (int i = 0; i < 30; ++i)
        QueueAutoRespInput("00", nullptr);
    startThread();
    ASSERT_TRUE(zeltest::waitFor([&] { return outCount() == AutoRespPassMax; }, BoundMs));
    zeltest::waitFor([] { return false; }, 300);
    EXPECT_EQ(outCount(), AutoRespPassMax);
    EXPECT_EQ(inCount(), 30 - AutoRespPassMax);
    EXPECT_TRUE(stopEndsThreadWithin(BoundMs));
    // What was still queued stays for the main window to free.
    EXPECT_EQ(inCount(), 30 - AutoRespPassMax);
}

TEST_F(AutoRespEngine, NothingPostedWithoutAnswer)
{
    PAutoListEntry e = addEntry("01");
    addPosRule(e, "Z");
    PAutoListEntry ack = addEntry("02");
    ack->bAckn = true;
    addPosRule(ack, "A");
    startThread();
    QueueAutoRespInput("41", addClient(3002));
    QueueAutoRespInput("42", nullptr);
    ASSERT_TRUE(zeltest::waitFor([&] { return inCount() == 0; }));
    StopAutoResponsThread(m_thread);
    zeltest::waitFor([] { return false; }, 100);
    EXPECT_TRUE(m_main.codes.isEmpty());
    EXPECT_EQ(outCount(), 0);
}

TEST_F(AutoRespEngine, AnswersStayQueuedWhenTheWindowIsGone)
{
    addEntry("01");
    auto *gone = new QObject;
    const HWND h = RegisterWindowHandle(gone);
    delete gone;
    m_thread = StartAutoResponsThread(h);
    ASSERT_TRUE(m_thread);
    QueueAutoRespInput("00", nullptr);
    QueueAutoRespInput("00", nullptr);
    ASSERT_TRUE(zeltest::waitFor([&] { return outCount() == 2; }));
    StopAutoResponsThread(m_thread);
    EXPECT_EQ(outCount(), 2);
}

// A processor that takes its time holds no lock the receive path needs: blocks are queued
// while it runs, and they are answered in order afterwards.
TEST_F(AutoRespEngine, SlowProcessorDoesNotStallTheReceivePath)
{
    PAutoListEntry e = addEntry("00");
    const TGate gate = closedGate(e);
    ASSERT_TRUE(gate.Running && gate.OpenGate);
    const auto running = gate.Running;
    const auto openGate = gate.OpenGate;
    m_main.drainOnTen = true;
    startThread();
    QueueAutoRespInput("01", nullptr);
    ASSERT_TRUE(zeltest::waitFor([&] { return running() == 1; }));
    std::atomic<bool> queued{false};
    std::thread producer([&] {
        for (int i = 2; i <= 30; ++i)
            QueueAutoRespInput(ByteToHex(quint8(i)), nullptr);
        queued = true;
    });
    const bool notStalled = zeltest::waitFor([&] { return queued.load(); }, 30000);
    openGate(1);
    producer.join();
    EXPECT_TRUE(notStalled);
    ASSERT_TRUE(zeltest::waitFor([&] { return m_main.sent.size() == 30; }));
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(m_main.sent[i].text, ByteToHex(quint8(i + 1)));
}

// A stop on the GUI thread while a pass is in a slow processor waits for that pass without
// serving any event: a queued call (here the one that would let the pass end) runs only once the
// stop has returned. A helper thread ends the pass instead.
TEST_F(AutoRespEngine, StopOnTheGuiThreadServesNoEventWhileThePassEnds)
{
    PAutoListEntry e = addEntry("00");
    const TGate gate = closedGate(e);
    ASSERT_TRUE(gate.Running && gate.OpenGate);
    const auto running = gate.Running;
    const auto openGate = gate.OpenGate;
    startThread();
    QueueAutoRespInput("01", nullptr);
    ASSERT_TRUE(zeltest::waitFor([&] { return running() == 1; }));
    bool served = false;
    QMetaObject::invokeMethod(
        &m_main,
        [&] {
            served = true;
            openGate(1);
        },
        Qt::QueuedConnection);
    std::atomic<bool> stopped{false};
    std::thread opener([&] {
        // Far beyond the pass's own wait: a stop that served events has ended long before.
        for (int i = 0; i < 400 && !stopped.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        openGate(1);
    });
    StopAutoResponsThread(m_thread);
    stopped = true;
    opener.join();
    EXPECT_FALSE(m_thread);
    EXPECT_FALSE(served);
    QCoreApplication::processEvents();
    EXPECT_TRUE(served);
}

TEST_F(AutoRespEngine, ProcessorsLoadedForActiveEntriesOnly)
{
    PAutoListEntry a = addEntry("01");
    a->Proc->Proc = proc("echo");
    PRuleListEntry r = addRule(a, rtProc, roEqu, QString());
    r->Proc->Proc = proc("upper");
    PRuleListEntry notProc = addRule(a, rtStr, roPosGr0, "A");
    notProc->Proc->Proc = proc("upper");
    PAutoListEntry off = addEntry("02");
    off->bAct = false;
    off->Proc->Proc = proc("echo");
    EXPECT_TRUE(UnloadAutoRespProcessors());

    LoadAutoRespProcessors(3, 2);
    EXPECT_TRUE(DataProcessorLoaded(a->Proc->LibHandle));
    EXPECT_TRUE(DataProcessorLoaded(r->Proc->LibHandle));
    EXPECT_FALSE(DataProcessorLoaded(notProc->Proc->LibHandle));
    EXPECT_FALSE(DataProcessorLoaded(off->Proc->LibHandle));
    // The echo library has a dialog: it was shown with the instance and monitor.
    auto lastDialog =
        reinterpret_cast<int32_t (*)(int32_t *)>(DataProcessorEntry(a->Proc->LibHandle, "ZelProcLastDialog"));
    ASSERT_NE(lastDialog, nullptr);
    int32_t args[3];
    EXPECT_EQ(lastDialog(args), 1);
    EXPECT_EQ(args[0], 1);
    EXPECT_EQ(args[1], 3);
    EXPECT_EQ(args[2], 2);

    EXPECT_TRUE(UnloadAutoRespProcessors());
    EXPECT_FALSE(DataProcessorLoaded(a->Proc->LibHandle));
    EXPECT_FALSE(DataProcessorLoaded(r->Proc->LibHandle));
    SetAutoListEntryActive(a, false);
    EXPECT_FALSE(UnloadAutoRespProcessors());
}

} // namespace
