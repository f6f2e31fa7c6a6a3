// The automatic-response page and the client connections window as they run inside the real
// server window (in process, temporary HOME): rules written in the real dialogs, the list file
// each edit rewrites (read back with Python's ElementTree), answers to a real Python peer over
// TCP, and the prune of inactive Python clients.
#include "controls/BevelLabel.h"
#include "controls/ctrltypes.h"
#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/clserv_session.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/fr_autoresp.h"
#include "engine/ui/fr_rule.h"
#include "engine/ui/fr_rulestr.h"
#include "engine/ui/frm_clientconn.h"
#include "engine/ui/frm_respmsg.h"
#include "engine/ui/frm_rule.h"
#include "server/mainform.h"
#include "server/srvsettings.h"
#include "tests/common/clsvrtest.h"
#include "tests/common/testutil.h"
#include "tests/engine_ui/uitestutil.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelserver;

namespace {

// The file as Python's ElementTree reads it: the root's tag and, per entry, its fields and rules.
QJsonObject readWithElementTree(const QString &path)
{
    // The helper t gives "" both for a missing element and for an empty one, so a test reading ""
    // cannot tell the two apart. An entry without a RuleEntries element raises in Python instead,
    // and the run ends with a non-zero exit code.
    static const char *script = R"(
import json, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def t(e, n):
    c = e.find(n)
    return "" if c is None or c.text is None else c.text
out = {"root": root.tag, "entries": []}
for a in root.findall("Auto_entry"):
    rules = [{k: t(r, k) for k in ("sName", "rulrType", "resOP", "resValStr", "iPos", "iBytes", "bAct")}
             for r in a.find("RuleEntries").findall("RuleEntry")]
    out["entries"].append({"sName": t(a, "sName"), "sData": t(a, "sData"), "bAct": t(a, "bAct"),
                           "bText": t(a, "bText"), "bAckn": t(a, "bAckn"), "rules": rules})
print(json.dumps(out))
)";
    // The function returns a value, so a fatal ASSERT cannot be used in it: a failed run is
    // recorded with Python's error text and the function goes on. Output that is no JSON then
    // gives an empty object, and the callers' checks on the number of entries fail in turn.
    QByteArray out, err;
    const int rc = zeltest::runProgram(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral("-c"), QString::fromLatin1(script), path}, &out, &err);
    EXPECT_EQ(rc, 0) << err.constData();
    return QJsonDocument::fromJson(out).object();
}

// Identity of the file on disk: a whole rewrite (new file renamed into place) changes it.
struct FileStamp {
    ino_t ino = 0;
    qint64 mtimeNs = 0;
    // Both fields are compared because a file system may hand the inode number of a removed file
    // to the next new one; the modification time then still tells the two files apart.
    bool operator==(const FileStamp &o) const { return ino == o.ino && mtimeNs == o.mtimeNs; }
};
FileStamp stampOf(const QString &path)
{
    // A file that cannot be read by stat gives the zero stamp, so two stamps of a missing file
    // compare equal. Tests that look for a change therefore take their first stamp after the file
    // is known to exist.
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return {};
    // Seconds and nanoseconds are joined into one number, so two rewrites within the same second
    // still differ: 5 s and 20 ns become 5000000020. The multiplication is done in 64 bits, as the
    // product would not fit in 32.
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// A Python peer started without blocking the GUI thread (the answers are sent from it).
struct PythonPeer {
    QProcess proc;
    // With -c, Python puts the option itself in sys.argv[0], so the strings in args arrive in the
    // script from sys.argv[1] on.
    void start(const char *script, const QStringList &args)
    {
        proc.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + args);
        ASSERT_TRUE(proc.waitForStarted(30000));
    }
    // The state is polled through waitFor rather than with QProcess::waitForFinished, which would
    // hold the very thread the server answers from; the peer would then wait for an answer that
    // cannot be sent. False means that the bound, in milliseconds, ran out with the process still
    // there.
    bool finish(int boundMs = 60000)
    {
        return zeltest::waitFor([&] { return proc.state() == QProcess::NotRunning; }, boundMs);
    }
    // A failed ASSERT leaves the test body early, perhaps with the script still waiting on its
    // socket. The process is killed and reaped here so that it does not outlive the test.
    ~PythonPeer()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(10000);
        }
    }
};

class AutoRespWindow : public zeltest::ClSvrWindowTest<TZelServer_MainForm> {
protected:
    TAutoResp_Frame *page = nullptr;
    QString listFile;

    void SetUp() override
    {
        // This comes first because the lines after it build on what it sets: ConfigDir and the
        // instance number make up the name of the list file, and the settings give the path of the
        // ini file.
        prepareHome(profiles::Server(), 2, QStringLiteral("zelserver"));
        listFile = ConfigDir + QStringLiteral("autolist_") + QString::number(instance) + QStringLiteral(".xml");
        // The tests look at the path built here while the page writes to the one in the settings.
        // If the two differed, the checks that no file exists would pass without proving a thing.
        ASSERT_EQ(ClSvrSettings.AutoListDefault, listFile);
        zeltest::writeFile(ClSvrSettings.ClSvrIniFile, QByteArrayLiteral("[General]\nIpProtocol=1\nIpPort=0\n"));
        // The real page and window (other tests of this executable plug stand-ins in).
        RegisterClSvrPage(pgAutoResp,
                          [](QWidget *owner, PClSvrPreProcessor, TClSvrSettings &settings) -> TClSvrPageFrame * {
                              return new TAutoResp_Frame(owner, settings);
                          });
        // Both registrations stand before createWindow because the window takes its page frames
        // from what is registered at that time; registered later, they would leave it with
        // whatever another test had put there.
        RegisterConnForm();
        createWindow();
        ASSERT_NO_FATAL_FAILURE(showWindow());
        // The cast yields null if the window carries a frame of another type, so the assertion
        // after it also catches a wrong registration, not just an absent page.
        page = dynamic_cast<TAutoResp_Frame *>(form->PageFrame(pgAutoResp));
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        // The two dialogs are reached through global pointers and not through the page, so they
        // are deleted here by name. For a test that opened neither, deleting a null pointer does
        // nothing.
        closeWindow({}, [] {
            delete AutoResp_Form;
            delete Rule_Form;
        });
        DoneClSvrDefs();
    }

    // Opens the server on a port of its own choosing; returns that port.
    qint32 startServer()
    {
        // Port 0 lets the operating system pick a free port, so tests running side by side do not
        // collide. The number is known only once the socket is bound, which is why it is read from
        // the server object after the wait.
        ClSvrSettings.IpPort = 0;
        form->DoConnect();
        EXPECT_TRUE(zeltest::waitFor([&] { return form->IsServerActive(); }));
        // Without a server object the result is 0, which callers turn into a fatal failure with
        // ASSERT_GT(port, 0); the EXPECT above cannot end the test from inside a function that
        // returns a value.
        return form->ServerObject() ? form->ServerObject()->GetLocalPort() : 0;
    }

    // Adds an entry through the page's Add button and the real dialogs: one string rule
    // "Pos > 0" Pattern, answering Answer as text. Returns whether the dialog accepted.
    bool addEntryInDialogs(const QString &Name, const QString &Pattern, const QString &Answer)
    {
        bool accepted = false;
        // Each handler has to be set before the click that opens its dialog, because the click
        // returns only after that modal dialog has closed. The order at run time is thus: page
        // button, entry dialog, its Add button, rule dialog, rule OK, the remaining entry fields,
        // entry OK. For the same reason the handlers can capture locals by reference.
        uitest::OnNextModal<TAutoResp_Form>([&](TAutoResp_Form *d) {
            uitest::OnNextModal<TRule_Form>([&](TRule_Form *r) {
                r->Str_RB->click();
                r->Name_Edit->setText(Name + QStringLiteral("_rule"));
                // This choice is what the list file later shows as resOP 6; the first list test
                // reads it back.
                SelectComboValue(r->StrFrame()->Result_ComboBox, roPosGr0);
                r->StrFrame()->Result_Edit->setText(Pattern);
                r->Ok_BitBtn->click();
            });
            // The rule is made before OK is pressed, since the dialog refuses an entry that has no
            // rule.
            d->Add_TB->click();
            d->Name_Edit->setText(Name);
            d->Msg_Memo->setPlainText(Answer); // pasted: the key filter takes hex digits only
            d->AutoText_RB->setChecked(true);
            d->Ok_BitBtn->click();
            // Read after the OK click, because a refused entry leaves the dialog open and its
            // result short of Accepted.
            accepted = d->result() == QDialog::Accepted;
        });
        page->AddResp_TB->click();
        return accepted;
    }

    // The page's Edit and Delete buttons work on the current row, so tests set it right before
    // clicking and do not rely on where adding an entry left it.
    void focusRow(int row) { page->Auto_VST->setCurrentIndex(page->Model()->index(row, 0)); }
};

TEST_F(AutoRespWindow, PositionDoubleClickedInTheRuleDialogTogglesHexadecimal)
{
    QString first, second, selected;
    uitest::OnNextModal<TAutoResp_Form>([&](TAutoResp_Form *d) {
        uitest::OnNextModal<TRule_Form>([&](TRule_Form *r) {
            QLineEdit *pos = r->IntFrame()->Pos_Edit;
            pos->clear();
            QTest::keyClicks(pos, QStringLiteral("12"));
            // Decimal 12 is C in hexadecimal, filled up to four digits behind the prefix: 0x000C.
            // The selection covers the digits without the prefix, so typing on would replace the
            // number and keep the 0x. The second double click turns the same value back into 12.
            QTest::mouseDClick(pos, Qt::LeftButton);
            first = pos->text();
            selected = pos->selectedText();
            QTest::mouseDClick(pos, Qt::LeftButton);
            second = pos->text();
            r->Cancel_BitBtn->click();
        });
        // The click returns after the inner handler has cancelled the rule dialog; the entry
        // dialog then has to be cancelled too, or the click on the page's button would not come
        // back.
        d->Add_TB->click();
        d->Cancel_BitBtn->click();
    });
    page->AddResp_TB->click();
    EXPECT_EQ(first, QStringLiteral("0x000C"));
    EXPECT_EQ(selected, QStringLiteral("000C"));
    EXPECT_EQ(second, QStringLiteral("12"));
    // Nothing was kept: no entry, no file.
    EXPECT_TRUE(AutoRespList.isEmpty());
    EXPECT_FALSE(QFile::exists(listFile));
}

TEST_F(AutoRespWindow, AddEditAndDeleteEachRewriteTheListFile)
{
    ASSERT_TRUE(addEntryInDialogs(QStringLiteral("ping"), QStringLiteral("PING"), QStringLiteral("OK")));
    ASSERT_TRUE(QFile::exists(listFile));
    // The stamp is the reference for the next step. It is taken anew after each change that is
    // expected to write, so each comparison covers one action alone.
    FileStamp stamp = stampOf(listFile);
    QJsonObject doc = readWithElementTree(listFile);
    EXPECT_EQ(doc.value("root").toString(), QStringLiteral("AutoResponseList"));
    QJsonArray entries = doc.value("entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    QJsonObject e = entries.at(0).toObject();
    EXPECT_EQ(e.value("sName").toString(), QStringLiteral("ping"));
    EXPECT_EQ(e.value("sData").toString(), QStringLiteral("OK"));
    EXPECT_EQ(e.value("bText").toString(), QStringLiteral("1"));
    ASSERT_EQ(e.value("rules").toArray().size(), 1);
    QJsonObject r = e.value("rules").toArray().at(0).toObject();
    EXPECT_EQ(r.value("sName").toString(), QStringLiteral("ping_rule"));
    // In the file a string rule has rulrType 1 and an integer rule 0, as the rule added further
    // down shows. A string rule made in the dialog leaves iBytes at 0.
    EXPECT_EQ(r.value("rulrType").toString(), QStringLiteral("1"));
    EXPECT_EQ(r.value("resOP").toString(), QStringLiteral("6"));
    EXPECT_EQ(r.value("resValStr").toString(), QStringLiteral("PING"));
    EXPECT_EQ(r.value("iBytes").toString(), QStringLiteral("0"));
    ASSERT_EQ(page->Model()->Count(), 1);

    // A second entry, then edit the first: name and a second rule.
    ASSERT_TRUE(addEntryInDialogs(QStringLiteral("hello"), QStringLiteral("HI"), QStringLiteral("HELLO")));
    EXPECT_FALSE(stampOf(listFile) == stamp);
    stamp = stampOf(listFile);
    // The list now has two rows; the edit is meant for the older one, and the check on "hello"
    // below proves that the other entry was left as it was.
    focusRow(0);
    uitest::OnNextModal<TAutoResp_Form>([&](TAutoResp_Form *d) {
        uitest::OnNextModal<TRule_Form>([&](TRule_Form *rf) {
            rf->Name_Edit->clear(); // stored as "rule_name"
            // The position is entered in hexadecimal but stored as a plain decimal number: 0x2 is
            // read back as iPos 2.
            rf->IntFrame()->Pos_Edit->setText(QStringLiteral("0x2"));
            rf->IntFrame()->Bytes_SpinEdit->setValue(2);
            rf->Ok_BitBtn->click();
        });
        // Add in the entry dialog appends to the rules the entry already has: ping_rule stays at
        // index 0 and the new rule is found at index 1.
        d->Add_TB->click();
        d->Name_Edit->setText(QStringLiteral("ping2"));
        d->Or_RB->setChecked(true);
        d->Ok_BitBtn->click();
    });
    page->EditResp_TB->click();
    EXPECT_FALSE(stampOf(listFile) == stamp);
    stamp = stampOf(listFile);
    doc = readWithElementTree(listFile);
    entries = doc.value("entries").toArray();
    ASSERT_EQ(entries.size(), 2);
    e = entries.at(0).toObject();
    EXPECT_EQ(e.value("sName").toString(), QStringLiteral("ping2"));
    ASSERT_EQ(e.value("rules").toArray().size(), 2);
    r = e.value("rules").toArray().at(1).toObject();
    EXPECT_EQ(r.value("sName").toString(), QStringLiteral("rule_name"));
    EXPECT_EQ(r.value("rulrType").toString(), QStringLiteral("0"));
    EXPECT_EQ(r.value("iPos").toString(), QStringLiteral("2"));
    EXPECT_EQ(r.value("iBytes").toString(), QStringLiteral("2"));
    EXPECT_EQ(entries.at(1).toObject().value("sName").toString(), QStringLiteral("hello"));

    // Delete answered "No": nothing changes; "Yes": the first entry goes.
    {
        // The number is the answer given to the box: 2 is No and 1 is Yes here. Each Boxes object
        // lives in its own block, so the first answer is out of force before the second one is set
        // up.
        uitest::Boxes boxes(2);
        focusRow(0);
        page->DelResp_TB->click();
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(boxes.Texts.at(0), QStringLiteral("Zel-Server: The selected Message will be deleted! Are you sure?"));
    }
    EXPECT_EQ(page->Model()->Count(), 2);
    // Comparing stamps is stricter than comparing contents: a declined delete that wrote the same
    // list again would still give a new file and fail here.
    EXPECT_TRUE(stampOf(listFile) == stamp);
    {
        uitest::Boxes boxes(1);
        focusRow(0);
        page->DelResp_TB->click();
    }
    EXPECT_FALSE(stampOf(listFile) == stamp);
    entries = readWithElementTree(listFile).value("entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).toObject().value("sName").toString(), QStringLiteral("hello"));
    ASSERT_EQ(page->Model()->Count(), 1);
    // File, table model and the global list hold the same entries in three places, so the test
    // ends by checking that the delete reached all three.
    EXPECT_EQ(AutoRespList.size(), 1);
}

TEST_F(AutoRespWindow, AnEntryWithoutRulesIsRefusedWithItsMessage)
{
    QStringList texts;
    bool stillOpen = false;
    uitest::OnNextModal<TAutoResp_Form>([&](TAutoResp_Form *d) {
        // The error box opens while the OK click is still running, so the answer has to be in
        // place before it. The texts are copied out because this object ends with the handler.
        uitest::Boxes boxes(1);
        d->Name_Edit->setText(QStringLiteral("norules"));
        d->Ok_BitBtn->click();
        texts = boxes.Texts;
        // Taken before Cancel, as the dialog is closed by the time the outer click returns.
        stillOpen = d->isVisible();
        d->Cancel_BitBtn->click();
    });
    page->AddResp_TB->click();
    EXPECT_EQ(texts, QStringList{QStringLiteral("Error: No rule defined!")});
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(AutoRespList.isEmpty());
    EXPECT_EQ(page->Model()->Count(), 0);
    EXPECT_FALSE(QFile::exists(listFile));
}

TEST_F(AutoRespWindow, StartWithEveryEntryInactiveSpringsBackAndEditsStopTheEngine)
{
    ASSERT_TRUE(addEntryInDialogs(QStringLiteral("ping"), QStringLiteral("PING"), QStringLiteral("OK")));
    // The check box clears the entry's active flag at once.
    page->Model()->setData(page->Model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_FALSE(AutoRespList.at(0)->bAct);
    // With no active entry there is nothing to run, so the click must not leave the button down:
    // checked state, caption and engine state are tested together because they have to agree.
    page->Start_TB->click();
    EXPECT_FALSE(page->Start_TB->isChecked());
    EXPECT_EQ(page->Start_TB->text(), QStringLiteral("Start"));
    EXPECT_FALSE(page->IsRunning());

    // Setting the check back is enough to make the same click succeed, which shows that the
    // refusal came from the inactive entry and not from the rule itself.
    page->Model()->setData(page->Model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    page->Start_TB->click();
    EXPECT_TRUE(page->Start_TB->isChecked());
    EXPECT_EQ(page->Start_TB->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(page->IsRunning());

    // An edit, even a cancelled one, stops the engine; it stays off.
    focusRow(0);
    // The dialog is cancelled, so the list does not change; that the engine is off afterwards
    // therefore comes from opening the editor and not from a changed entry.
    uitest::OnNextModal<TAutoResp_Form>([](TAutoResp_Form *d) { d->Cancel_BitBtn->click(); });
    page->EditResp_TB->click();
    EXPECT_FALSE(page->IsRunning());
    EXPECT_FALSE(page->Start_TB->isChecked());
    EXPECT_EQ(page->Start_TB->text(), QStringLiteral("Start"));
}

TEST_F(AutoRespWindow, ARuleWrittenInTheDialogAnswersAPythonPeer)
{
    ASSERT_TRUE(addEntryInDialogs(QStringLiteral("ping"), QStringLiteral("PING"), QStringLiteral("OK")));
    const qint32 port = startServer();
    ASSERT_GT(port, 0);
    page->Start_TB->click();
    ASSERT_TRUE(page->IsRunning());
    // The window's indicator shows it once the receive path has taken the switch over.
    ASSERT_TRUE(zeltest::waitFor([&] { return GetTag(form->Auto_Label) == 1; }));

    // The pattern stands in the middle of the block to show that the rule searches and does not
    // compare the whole. The loop reads until two bytes are there because TCP may deliver an
    // answer in pieces. The second block has no match; one second of silence counts as no answer,
    // and the output "OK|" has nothing behind the bar.
    static const char *peer = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=60)
s.sendall(b"xxPINGxx")
buf = b""
while len(buf) < 2:
    d = s.recv(16)
    if not d:
        break
    buf += d
s.sendall(b"nothing here")
s.settimeout(1.0)
try:
    more = s.recv(16)
except socket.timeout:
    more = b""
sys.stdout.write(buf.decode("latin-1") + "|" + more.decode("latin-1"))
)";
    PythonPeer p;
    p.start(peer, {QString::number(port)});
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.proc.exitCode(), 0) << p.proc.readAllStandardError().constData();
    // Only the block that matches is answered.
    EXPECT_EQ(QString::fromLatin1(p.proc.readAllStandardOutput()), QStringLiteral("OK|"));
}

TEST_F(AutoRespWindow, TheListWrittenInTheDialogAnswersThroughTheServerProgram)
{
    ASSERT_TRUE(addEntryInDialogs(QStringLiteral("ping"), QStringLiteral("PING"), QStringLiteral("OK")));
    // The window stores its settings at close; the program then starts with them.
    ClSvrSettings.IpPort = zeltest::freePort();
    // Stored along with the port, this makes the started program run the automatic responses by
    // itself, with nobody there to press Start. The port is a fixed free one because the driver
    // has to know it beforehand.
    ClSvrSettings.AutoResp = true;
    // The window must be gone before the program starts: it holds the lock of its instance number,
    // and the program is started with the same number and would be refused as already running.
    form->close();
    delete form;
    // Cleared so that the teardown does not go on to use the deleted window.
    form = nullptr;
    ASSERT_TRUE(QFile::exists(listFile));

    // The driver passes its environment on, temporary HOME included, so the program reads the
    // settings and the list written above. It retries the connection until the program listens,
    // and gives up early if the program has ended. SIGTERM and the wait let the program close in
    // order, which the check of the rewritten list needs; kill is the last resort.
    static const char *driver = R"(
import os, signal, socket, subprocess, sys, time
bindir, inst, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
p = subprocess.Popen([os.path.join(bindir, "zelserver"), "-I", inst, "-AUTO"], env=env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
try:
    deadline = time.monotonic() + 60
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            break
        except OSError:
            if time.monotonic() > deadline or p.poll() is not None:
                sys.exit("zelserver did not listen")
            time.sleep(0.1)
    s.settimeout(60)
    s.sendall(b"..PING..")
    buf = b""
    while len(buf) < 2:
        d = s.recv(16)
        if not d:
            break
        buf += d
    s.close()
    sys.stdout.write(buf.decode("latin-1"))
finally:
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
)";
    PythonPeer peer;
    peer.start(driver, {zeltest::binDir(), QString::number(instance), QString::number(ClSvrSettings.IpPort)});
    // The limit is the sum of the driver's own waits: 60 s for listening, 60 s for the answer and
    // 60 s for the program's end make 180 s.
    ASSERT_TRUE(peer.finish(180000));
    EXPECT_EQ(peer.proc.exitCode(), 0) << peer.proc.readAllStandardError().constData();
    EXPECT_EQ(QString::fromLatin1(peer.proc.readAllStandardOutput()), QStringLiteral("OK"));
    // The program wrote the list back whole at its close.
    const QJsonArray entries = readWithElementTree(listFile).value("entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).toObject().value("sName").toString(), QStringLiteral("ping"));
}

TEST_F(AutoRespWindow, InactivePythonClientsArePrunedToMaxInactClients)
{
    // The numbers below rest on this default: of 105 clients 100 stay and 5 go.
    ASSERT_EQ(ClSvrSettings.MaxInactClients, 100);
    const qint32 port = startServer();
    ASSERT_GT(port, 0);
    form->ShowClientsWindow(true);
    auto *conn = form->findChild<TConn_Form *>();
    ASSERT_NE(conn, nullptr);

    // 105 clients, one after another: each joins, says a word and leaves.
    static const char *peers = R"(
import socket, sys
ports = []
for i in range(105):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=60)
    ports.append(s.getsockname()[1])
    s.sendall(b"x")
    s.close()
print(" ".join(str(p) for p in ports))
)";
    PythonPeer p;
    p.start(peers, {QString::number(port)});
    ASSERT_TRUE(p.finish());
    ASSERT_EQ(p.proc.exitCode(), 0) << p.proc.readAllStandardError().constData();
    // Each client is known by its local port, which the server sees as the peer's port. The
    // newline at the end of the output is trimmed before the split, as it would otherwise stick to
    // the last number.
    const QStringList ports = QString::fromLatin1(p.proc.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(ports.size(), 105);
    // The guard locks the shared list for one count and is released on return, so the list is free
    // between two polls and the server can go on recording clients.
    auto inactiveCount = [] {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        qint32 n = 0;
        for (PClientListEntry c : *g)
            if (!c->bActive)
                ++n;
        return n;
    };
    // All clients have to be seen as gone first: a record still active does not count as inactive,
    // and the prune would then remove fewer than five. The table is waited for separately because
    // it is filled apart from the list.
    ASSERT_TRUE(zeltest::waitFor([&] { return inactiveCount() == 105; }, 60000)) << inactiveCount();
    ASSERT_TRUE(zeltest::waitFor([&] { return conn->Model()->Count() == 105; }));

    // A queued record holds the first client (as the automatic-response input does).
    PClientListEntry first = nullptr;
    QStringList before;
    {
        // The block ends the guard before the window is told to prune the same list.
        TThreadList<PClientListEntry>::Guard g(ClientList);
        first = g->at(0);
        for (PClientListEntry c : *g)
            before << QString::number(c->IpPort);
    }
    // The list holds the 105 peers (in the order their joins were reported).
    QStringList sortedBefore = before, sortedPorts = ports;
    // Both sides are sorted as text, which is enough to compare them as sets; the unsorted copy in
    // before is kept for the order check after the prune.
    sortedBefore.sort();
    sortedPorts.sort();
    EXPECT_EQ(sortedBefore.join(' ').toStdString(), sortedPorts.join(' ').toStdString());
    // The queue entry takes a reference on the client record. That reference keeps the pointer in
    // first usable after the prune has dropped the record from the list.
    auto *queued = new TInOutMsgListEntry(QStringLiteral("78"), false, first);

    conn->PruneInactiveClients();
    EXPECT_EQ(conn->Model()->Count(), 100);
    QStringList kept;
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        EXPECT_EQ(g->size(), 100);
        for (PClientListEntry c : *g)
            kept << QString::number(c->IpPort);
        EXPECT_FALSE(g->contains(first));
    }
    // The five earliest in the list went.
    EXPECT_EQ(kept.join(' ').toStdString(), before.mid(5).join(' ').toStdString());
    // The queue's reference is the last one: the record is still there for it.
    EXPECT_EQ(first->RefCount.load(), 1);
    // Reading a field here relies on the reference still held by the queue entry. The next line
    // gives it up, so first must not be touched after that.
    EXPECT_EQ(QString::number(first->IpPort), before.at(0));
    FreeInOutMsgListEntry(queued);

    // A second check changes nothing; Del answered "Yes" removes the rest.
    conn->PruneInactiveClients();
    // Exactly 100 is within the limit; the prune acts on what exceeds it.
    EXPECT_EQ(conn->Model()->Count(), 100);
    {
        uitest::Boxes boxes(2);
        conn->Del_TB->click();
        EXPECT_EQ(boxes.Texts,
                  QStringList{QStringLiteral("Zel-Server: All in-active clients will be deleted! Are you sure?")});
    }
    EXPECT_EQ(conn->Model()->Count(), 100);
    {
        uitest::Boxes boxes(1);
        conn->Del_TB->click();
    }
    EXPECT_EQ(conn->Model()->Count(), 0);
    EXPECT_EQ(ClientList.Count(), 0);
}

// The window's connections check keeps the record of a quiet peer whose connection lasts, even
// with no inactive record allowed, so a send to all still reaches it.
TEST_F(AutoRespWindow, AQuietConnectedPeerKeepsItsRecordThroughThePruning)
{
    const qint32 port = startServer();
    ASSERT_GT(port, 0);
    form->ShowClientsWindow(true);
    auto *conn = form->findChild<TConn_Form *>();
    ASSERT_NE(conn, nullptr);
    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write("x");
    peer.flush();
    ASSERT_TRUE(zeltest::waitFor([&] { return conn->Model()->Count() == 1; }));
    {
        TThreadList<PClientListEntry>::Guard g(ClientList);
        // A last activity one day back makes the record look long unused while its connection is
        // still open. It is changed under the guard because the list is shared.
        g->at(0)->LastTime = QDateTime::currentDateTime().addDays(-1);
    }
    const qint32 kept = ClSvrSettings.MaxInactClients;
    // The limit is lowered for this one call and put back before the checks, so a failing
    // assertion cannot leave the global setting at 0.
    ClSvrSettings.MaxInactClients = 0;
    conn->PruneInactiveClients();
    ClSvrSettings.MaxInactClients = kept;
    EXPECT_EQ(conn->Model()->Count(), 1);
    ASSERT_EQ(ClientList.Count(), 1);
    TClSvrTelegram t;
    ASSERT_TRUE(ClSvrPrepareTelegram(QStringLiteral("AB"), QString(), true, nullptr, true, &t));
    // The result is the number of clients reached, which is 1 here just because the record
    // survived the prune.
    EXPECT_EQ(form->ServerSession()->SendToAllClients(t), 1);
    QByteArray got;
    // The result of the wait is not checked, since the comparison below reports a short answer
    // with its content. Three bytes are awaited: the two letters and the line feed that ends the
    // telegram. Reading in steps of 50 ms collects them even if they come apart.
    zeltest::waitFor([&] {
        peer.waitForReadyRead(50);
        got += peer.readAll();
        return got.size() >= 3;
    });
    EXPECT_EQ(got, QByteArray("AB\n"));
}

} // namespace
