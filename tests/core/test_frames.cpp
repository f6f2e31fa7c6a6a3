// The shared frames: IP address and port (typed with key clicks), directory list, serial and
// HTTP settings.
#include "core/ui/fr_dirlist.h"
#include "core/ui/fr_httpset.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_serialsetup.h"
#include "core/ui/frm_shared.h"
#include "tests/core/test_logwin_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// ---- IP address and port ------------------------------------------------------------------------

struct PortTyping {
    // Becomes the suffix of the test name, so it must be unique and made of letters and digits.
    const char *name;
    QString typed;
    // The text left in the edit, which may differ from the number: leading zeros stay in the text
    // but not in the port.
    QString shown;
    qint32 port;
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const PortTyping &c, std::ostream *os)
{
    *os << c.name;
}

class IpPortTyping : public ::testing::TestWithParam<PortTyping> {};

// Starts from an emptied field so that the outcome depends on the typed keys alone. The text is
// corrected while typing: 70000 becomes 65535 and the x in 7x9 is dropped.
TEST_P(IpPortTyping, PortFieldKeepsDigitsUpTo65535)
{
    TMod_IpAddr_Port_Frame f;
    f.show();
    f.Port_Edit->setFocus();
    f.Port_Edit->selectAll();
    QTest::keyClick(f.Port_Edit, Qt::Key_Backspace);
    // Emptied: "0", selected, so the next digit replaces it.
    EXPECT_EQ(f.Port_Edit->text(), "0");
    // The selection matters: without it, typing 8080 would add to the zero instead of replacing
    // it.
    EXPECT_EQ(f.Port_Edit->selectedText(), "0");
    QTest::keyClicks(f.Port_Edit, GetParam().typed);
    EXPECT_EQ(f.Port_Edit->text(), GetParam().shown);
    EXPECT_EQ(f.GetPort(), GetParam().port);
}

// FifteenNines does not fit into 32 bits, so the upper bound has to hold for input that would
// overflow a qint32. LeadingZeros shows that a value within the range is not rewritten: the text
// stays 0000080 and the port is 80.
INSTANTIATE_TEST_SUITE_P(Cases, IpPortTyping,
                         ::testing::Values(PortTyping{"Plain", "8080", "8080", 8080},
                                           PortTyping{"TooLarge", "70000", "65535", 65535},
                                           PortTyping{"Letters", "7x9", "79", 79},
                                           PortTyping{"FifteenNines", "999999999999999", "65535", 65535},
                                           PortTyping{"Max", "65535", "65535", 65535},
                                           PortTyping{"LeadingZeros", "0000080", "0000080", 80}),
                         [](const auto &i) { return std::string(i.param.name); });

// SetIpAddr() spreads a text over four edits and GetIpAddr() joins them again. When the edits
// cannot reproduce the text, the frame remembers the original and returns it until a field is
// edited.
TEST(IpPortFrame, AddressSplitAtDotsAndReadBackUnchanged)
{
    TMod_IpAddr_Port_Frame f;
    EXPECT_EQ(f.GetIpAddr(), "000.000.000.000");
    EXPECT_EQ(f.Port_Edit->text(), "65535");
    // What the fields cannot show comes back as it was set, never as a made-up address.
    struct Case {
        const char *set, *ip1, *ip4;
        // True when the four edits do not hold the whole text, so that GetIpAddr() has to return
        // the remembered one.
        bool kept;
    };
    const Case cases[] = {{"10.0.0.1", "10", "1", false},   {"010.0.0.255", "010", "255", false},
                          {"a1.b2.c3.d4", "1", "4", true},  {"192.168.1", "192", "", true},
                          {"12345", "12345", "", true},     {"", "", "", true},
                          {"myhost.example", "", "", true}, {"1.2.3.4.5", "1", "4", true},
                          {"256.1.1.1", "256", "1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        f.SetIpAddr(c.set);
        EXPECT_EQ(f.GetIpAddr(), c.set);
        EXPECT_EQ(f.Ip1_Edit->text(), c.ip1);
        EXPECT_EQ(f.Ip4_Edit->text(), c.ip4);
        EXPECT_EQ(f.KeepsUnshownText(), c.kept);
        // A search for an empty text succeeds in any tooltip, so the second condition is what
        // demands a real tooltip for the empty address.
        EXPECT_EQ(f.toolTip().contains(QString::fromLatin1(c.set)) && !f.toolTip().isEmpty(), c.kept);
    }
    // Fields edited into an address give it; edited into no address, they give what they show
    // (never the address set before the edit) and name the wrong field.
    f.SetIpAddr("myhost.example");
    // The host name left the four edits blank, so one digit in each gives exactly 7.7.7.7. These
    // edits also drop the remembered name and its tooltip.
    for (QLineEdit *e : {f.Ip1_Edit, f.Ip2_Edit, f.Ip3_Edit, f.Ip4_Edit}) {
        e->setFocus();
        QTest::keyClicks(e, "7");
    }
    EXPECT_EQ(f.GetIpAddr(), "7.7.7.7");
    EXPECT_TRUE(f.toolTip().isEmpty());
    EXPECT_EQ(f.InvalidField(), -1);
    f.Ip2_Edit->clear();
    EXPECT_EQ(f.GetIpAddr(), "7..7.7");
    // The index counts from 0, so 1 means Ip2_Edit; -1 above means that no field is wrong.
    EXPECT_EQ(f.InvalidField(), 1);
    f.SetIpAddr("10.0.0.1");
    f.Ip4_Edit->clear();
    QTest::keyClicks(f.Ip4_Edit, "300");
    // Unlike the port, an octet is not cut down to its maximum: 300 stays as typed and is reported
    // through InvalidField().
    EXPECT_EQ(f.GetIpAddr(), "10.0.0.300");
    EXPECT_EQ(f.InvalidField(), 3);
    // Marking also selects the field's text, which the Backspace below relies on to remove 300 in
    // one stroke.
    f.MarkField(3);
    EXPECT_TRUE(f.FieldMarked(3));
    QTest::keyClick(f.Ip4_Edit, Qt::Key_Backspace); // the marked text is selected: it goes whole
    EXPECT_FALSE(f.FieldMarked(3));                 // an edit clears the mark
    EXPECT_EQ(f.GetIpAddr(), "10.0.0.");
    QTest::keyClicks(f.Ip4_Edit, "30");
    EXPECT_EQ(f.GetIpAddr(), "10.0.0.30");
    EXPECT_EQ(f.InvalidField(), -1);
    // Setting a port from code obeys the same range as typing: -5 is raised to 0 and 70000 lowered
    // to 65535.
    for (const auto &p : QList<QPair<qint32, QString>>{{-5, "0"}, {70000, "65535"}, {502, "502"}}) {
        f.SetPort(p.first);
        EXPECT_EQ(f.Port_Edit->text(), p.second);
    }
    // An empty port text (before the first change) reads as 0.
    {
        // With signals blocked the frame does not learn of the change and cannot put the 0 back,
        // so GetPort() really meets an empty text.
        const QSignalBlocker b(f.Port_Edit);
        f.Port_Edit->clear();
    }
    EXPECT_EQ(f.GetPort(), 0);
}

// Follows the focus through the four edits, which form a ring: a dot or Right in the last leads to
// the first, and Left in the first leads to the last.
TEST(IpPortFrame, DotAndArrowsMoveBetweenOctets)
{
    TMod_IpAddr_Port_Frame f;
    f.show();
    // hasFocus() is true only inside the active window, so the focus checks need the frame to be
    // activated first.
    QApplication::setActiveWindow(&f);
    // Three dots give four empty parts. This clears the zeros a new frame starts with, which would
    // otherwise mix with the typed digits.
    f.SetIpAddr("...");
    f.Ip1_Edit->setFocus();
    QTest::keyClicks(f.Ip1_Edit, "192");
    QTest::keyClick(f.Ip1_Edit, '.');
    EXPECT_TRUE(f.Ip2_Edit->hasFocus());
    // Typed where the focus is, as a user types.
    for (QChar c : QString("2.3.4"))
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    EXPECT_EQ(f.GetIpAddr(), "192.2.3.4");
    EXPECT_TRUE(f.Ip4_Edit->hasFocus());
    QTest::keyClick(f.Ip4_Edit, '.');
    EXPECT_TRUE(f.Ip1_Edit->hasFocus()); // wraps
    f.Ip1_Edit->deselect();
    // Left changes the field only when the caret is at the start of the text, so the selection is
    // removed and the caret placed there.
    f.Ip1_Edit->setCursorPosition(0);
    QTest::keyClick(f.Ip1_Edit, Qt::Key_Left);
    EXPECT_TRUE(f.Ip4_Edit->hasFocus());
    f.Ip4_Edit->deselect();
    // The field holds the single digit 4, so position 1 is its end and Right moves on.
    f.Ip4_Edit->setCursorPosition(1);
    QTest::keyClick(f.Ip4_Edit, Qt::Key_Right);
    EXPECT_TRUE(f.Ip1_Edit->hasFocus());
    // Inside the text the arrows only move the caret.
    f.Ip1_Edit->deselect();
    // Position 1 lies between the 1 and the 9 of 192, so Left still has a character to pass.
    f.Ip1_Edit->setCursorPosition(1);
    QTest::keyClick(f.Ip1_Edit, Qt::Key_Left);
    EXPECT_TRUE(f.Ip1_Edit->hasFocus());
}

// Address and port are switched separately, and SetEditsEnabled() reaches the octets after
// SetIpEnabled() has turned them off. The grey belongs to the disabled palette group and the white
// to the active one.
TEST(IpPortFrame, EnablingGreysTheEdits)
{
    TMod_IpAddr_Port_Frame f;
    f.SetIpEnabled(false);
    EXPECT_FALSE(f.Ip3_Edit->isEnabled());
    EXPECT_TRUE(f.Port_Edit->isEnabled());
    EXPECT_EQ(f.Ip3_Edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(192, 192, 192));
    f.SetEditsEnabled(true);
    f.SetPortEnabled(false);
    EXPECT_TRUE(f.Ip3_Edit->isEnabled());
    EXPECT_FALSE(f.Port_Edit->isEnabled());
    EXPECT_EQ(f.Ip3_Edit->palette().color(QPalette::Active, QPalette::Base), QColor(255, 255, 255));
}

// ---- directory list -----------------------------------------------------------------------------

TEST(DirListFrame, FileSizes)
{
    // Units change at powers of 1024. Below 1024 the plain number of bytes is shown; above it the
    // quotient has two decimals, as in 1536 / 1024 = 1.50 kB.
    const QList<QPair<double, QString>> cases = {{0, "0"},
                                                 {1023, "1023"},
                                                 {1024, "1.00 kB"},
                                                 {1536, "1.50 kB"},
                                                 {1048576, "1.00 MB"},
                                                 {5.0 * 1073741824.0, "5.00 GB"},
                                                 {2.5 * 1099511627776.0, "2.50 TB"}};
    // The expected texts have a decimal point, which the locale of the machine could turn into a
    // comma. The default set here holds for the whole process.
    QLocale::setDefault(QLocale::c());
    for (const auto &c : cases)
        EXPECT_EQ(FormatFileSize(c.first), c.second) << c.first;
    // An empty path stays empty; with a slash added it would name the file system's root.
    EXPECT_EQ(AddTrailingSlash(""), "");
    EXPECT_EQ(AddTrailingSlash("/a"), "/a/");
    EXPECT_EQ(AddTrailingSlash("/a/"), "/a/");
}

// Walks three levels down by making a row current and calling the double-click handler, then
// returns with the root button. CurrentDir, the label and the rows have to agree on the way.
TEST(DirListFrame, DescendsByDoubleClickAndReturnsToRoot)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/sub/deeper/deepest"));
    ASSERT_TRUE(zeltest::writeFile(root + "/file.txt", QByteArray(1536, 'x')));
    ASSERT_TRUE(zeltest::writeFile(root + "/.hidden", "h"));
    ASSERT_TRUE(zeltest::writeFile(root + "/sub/inner.bin", "abc"));
    TDirList_Frame f;
    f.SetRootDir(root); // no final slash
    QTreeWidget *list = f.Dir_ListView;
    auto names = [&] {
        QStringList n;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            n << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
        // Sorted because the order of the rows is not what is tested here.
        n.sort();
        return n;
    };
    // A directory has dashes in place of a size, and .hidden is not listed.
    EXPECT_EQ(names(), QStringList({"file.txt|1.50 kB", "sub|--"}));
    EXPECT_EQ(f.Root_Label->text(), root);

    // Nothing selected: nothing changes.
    list->clearSelection();
    // Clearing the selection leaves the current item in place, so that is reset as well.
    list->setCurrentItem(nullptr);
    f.Dir_ListViewDblClick();
    EXPECT_EQ(f.CurrentDir, root);

    // A file: the list stays.
    auto select = [&](const QString &name) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name) {
                list->setCurrentItem(list->topLevelItem(i));
                return;
            }
        // Without this failure a missing name would leave the former row current, and the next
        // double-click would act on the wrong entry.
        ADD_FAILURE() << qPrintable(name);
    };
    select("file.txt");
    f.Dir_ListViewDblClick();
    EXPECT_EQ(f.CurrentDir, root);

    select("sub");
    f.Dir_ListViewDblClick();
    // The root is kept as it was given, without a final slash, whereas directories entered by
    // double-click end in one.
    EXPECT_EQ(f.CurrentDir, root + "/sub/");
    EXPECT_EQ(f.Root_Label->text(), root + "/sub/");
    EXPECT_EQ(names(), QStringList({"deeper|--", "inner.bin|3"}));
    select("deeper");
    f.Dir_ListViewDblClick();
    select("deepest");
    f.Dir_ListViewDblClick();
    EXPECT_EQ(f.CurrentDir, root + "/sub/deeper/deepest/");
    // The deepest directory is empty, and the list has no row that leads back up; the root button
    // does that.
    EXPECT_EQ(list->topLevelItemCount(), 0);
    f.Root_TB->click();
    EXPECT_EQ(f.CurrentDir, root);
    EXPECT_EQ(f.Root_Label->text(), root);
    EXPECT_EQ(names().size(), 2);
    // A date in the form "dd MMM yyyy hh:mm am/pm".
    EXPECT_TRUE(QRegularExpression("^\\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d [ap]m$")
                    .match(list->topLevelItem(0)->text(2))
                    .hasMatch())
        << qPrintable(list->topLevelItem(0)->text(2));
    // A directory that cannot be read leaves the list empty.
    f.FillDirListView(list, root + "/missing");
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

// ---- serial settings ------------------------------------------------------------------------------

TEST(SerialFrame, ShowAndApplyByTablePosition)
{
    TComSetup_Frame f;
    f.InitFrame();
    // 31 rates take positions 0 to 30, and br4000000 is the last of them. The enum value doubles
    // as the position in the box, so the two must keep the same order.
    EXPECT_EQ(f.ComComboBox2->count(), 31);
    TSerialSettings s;
    s.Device = "/dev/ttyUSB3";
    s.BaudRate = br4000000;
    s.DataBits = db7bits;
    s.StopBits = sbOneAndHalf;
    s.Parity = pMark;
    s.FlowCtrl = fcHardware;
    s.LineCrLf = true;
    f.ShowSerial(&s);
    EXPECT_EQ(f.ComComboBox1->currentText(), "/dev/ttyUSB3");
    EXPECT_EQ(f.ComComboBox2->currentText(), "4000000");
    EXPECT_EQ(f.ComComboBox3->currentText(), "7");
    EXPECT_EQ(f.ComComboBox4->currentText(), "1.5");
    EXPECT_EQ(f.ComComboBox5->currentText(), "Mark");
    EXPECT_EQ(f.ComComboBox6->currentText(), "Hardware");
    EXPECT_TRUE(f.LineCrLf_CB->isChecked());
    // A fresh object, so the values checked below must have come out of the boxes and not from s.
    TSerialSettings back;
    f.ApplyToSerial(&back);
    EXPECT_EQ(back.BaudRate, br4000000);
    EXPECT_EQ(int(back.BaudRate), 30);
    EXPECT_EQ(back.DataBits, db7bits);
    EXPECT_EQ(back.StopBits, sbOneAndHalf);
    EXPECT_EQ(back.Parity, pMark);
    EXPECT_EQ(back.FlowCtrl, fcHardware);
    EXPECT_TRUE(back.LineCrLf);
    // Nothing happens without an object.
    f.ShowSerial(static_cast<const TSerialSettings *>(nullptr));
    f.ApplyToSerial(static_cast<TSerialSettings *>(nullptr));
    EXPECT_EQ(f.ComComboBox2->currentText(), "4000000");
}

TEST(SerialFrame, NamesWithoutCaseAndDefaults)
{
    // The last argument is the position returned when the name is not found, as the empty baud
    // name shows with 13.
    EXPECT_EQ(SerialNameToPos(SerialParityNames(), "none", 0), 0);
    EXPECT_EQ(SerialNameToPos(SerialParityNames(), "NONE", 0), 0);
    EXPECT_EQ(SerialNameToPos(SerialParityNames(), "even", 0), 2);
    EXPECT_EQ(SerialNameToPos(SerialFlowNames(), "xon/xoff", 0), 1);
    EXPECT_EQ(SerialNameToPos(SerialBaudNames(), "", 13), 13);
    TComSetup_Frame f;
    f.InitFrame();
    // Index -1 means that nothing is chosen. ApplyToSerial() then writes 9600 baud and no parity.
    f.ComComboBox2->setCurrentIndex(-1); // empty baud box
    f.ComComboBox5->setCurrentIndex(-1);
    TSerialSettings s;
    // Set to a value other than the expected one, to show that an empty box overwrites the old
    // parity and does not leave it.
    s.Parity = pOdd;
    f.ApplyToSerial(&s);
    EXPECT_EQ(s.BaudRate, br9600);
    EXPECT_EQ(s.Parity, pNone);
}

TEST(SerialFrame, TypedDevicePathIsApplied)
{
    TComSetup_Frame f;
    f.InitFrame();
    f.show();
    f.ComComboBox1->setFocus();
    // The device box is editable; its text is emptied first so that the typed path is the whole of
    // it.
    f.ComComboBox1->lineEdit()->clear();
    QTest::keyClicks(f.ComComboBox1->lineEdit(), "/dev/pts/7");
    TSerialSettings s;
    f.ApplyToSerial(&s);
    EXPECT_EQ(s.Device, "/dev/pts/7");
    // Through a port object; its line mode rides on a property.
    QSerialPort port;
    f.ComComboBox2->setCurrentText("115200");
    f.LineCrLf_CB->setChecked(true);
    f.ApplyToSerial(&port);
    EXPECT_EQ(port.baudRate(), 115200);
    EXPECT_TRUE(port.property("RcvLineCRLF").toBool());
    // A second frame that knows nothing of the typed values has to get them from the port object
    // alone.
    TComSetup_Frame g;
    g.InitFrame();
    g.ShowSerial(&port);
    EXPECT_EQ(g.ComComboBox1->currentText(), "/dev/pts/7");
    EXPECT_EQ(g.ComComboBox2->currentText(), "115200");
    EXPECT_TRUE(g.LineCrLf_CB->isChecked());
}

// ---- HTTP settings --------------------------------------------------------------------------------

class HttpFrame : public ::testing::Test {
protected:
    // The hook is shared by the whole program, and one test installs a lambda that refers to its
    // local variables. It must be gone before another test runs.
    void TearDown() override { SetFileDialogHook(nullptr); }
    THttpSet_Frame f;
};

TEST_F(HttpFrame, LongPathShortenedButKeptWhole)
{
    THttpServerConfig c;
    // 5 + 8 * 25 + 3 = 208 characters, too wide for the label at its allowed width.
    c.sRootDir = "/srv/" + QString("very-long-directory-name/").repeated(8) + "www";
    c.sDefUri = "index.html";
    c.sPw = "secret";
    c.sKeyPw = "phrase";
    c.iUploadFiles = 100;
    c.iUploadSize = 10;
    c.bUploadFull = true;
    f.SetConfig(c);
    const QString shown = f.HttpRoot_Label->text();
    EXPECT_TRUE(shown.contains("...")) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith("/www"));
    EXPECT_LE(QFontMetrics(f.HttpRoot_Label->font()).horizontalAdvance(shown), THttpSet_Frame::PathTextWidth);
    EXPECT_TRUE(f.UploadFull_CB->isChecked());
    // The secrets are typed into masked edits.
    EXPECT_EQ(f.HttpPw_Edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.KeyPw_Edit->echoMode(), QLineEdit::Password);
    // Copies the controls into Config. The root directory must come from the stored path, since
    // the label holds a shortened text with dots in it.
    f.GetConfig();
    EXPECT_EQ(f.Config.sRootDir, c.sRootDir);
    EXPECT_EQ(f.Config.sPw, "secret");
    EXPECT_EQ(f.Config.sKeyPw, "phrase");
    EXPECT_TRUE(f.Config.bUploadFull);
}

TEST_F(HttpFrame, HttpsBoxGreysCertificatesAndNotifiesOncePerChange)
{
    int notified = 0;
    f.OnHttpsChange = [&](QObject *sender) {
        EXPECT_EQ(sender, &f);
        ++notified;
    };
    THttpServerConfig c;
    c.bHttps = true;
    f.SetConfig(c);
    EXPECT_TRUE(f.CertCa_TB->isEnabled());
    EXPECT_TRUE(f.KeyPw_Edit->isEnabled());
    // SetConfig() may itself have changed the box, so counting starts anew to measure just the
    // clicks.
    notified = 0;
    f.Https_CB->click();
    EXPECT_EQ(notified, 1);
    // The click writes to Config at once, with no GetConfig() in between.
    EXPECT_FALSE(f.Config.bHttps);
    for (QWidget *w : std::initializer_list<QWidget *>{f.CertCa_TB, f.Certificate_TB, f.PrivateKey_TB, f.KeyPw_Edit})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(f.KeyPw_Edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(192, 192, 192));
    f.Https_CB->click();
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(f.PrivateKey_TB->isEnabled());
}

TEST_F(HttpFrame, ClearControlsThenGetConfig)
{
    THttpServerConfig c;
    c.bUploadAct = true;
    c.bUploadFull = true;
    c.sUser = "u";
    f.SetConfig(c);
    // Resets the controls; GetConfig() then carries the defaults over the values set before. The
    // upload limits become 10 and 1000 and not 0.
    f.ClearControls();
    f.GetConfig();
    EXPECT_EQ(f.Config.iUploadSize, 10);
    EXPECT_EQ(f.Config.iUploadFiles, 1000);
    EXPECT_FALSE(f.Config.bUploadAct);
    EXPECT_FALSE(f.Config.bUploadFull);
    EXPECT_TRUE(f.Config.sUser.isEmpty());
    EXPECT_GT(f.FrameHeight, 0);
}

TEST_F(HttpFrame, BrowseButtonsWritePathsAtOnceAndCancelKeepsThem)
{
    THttpServerConfig c;
    c.sCertFile = "/etc/old.pem";
    c.bHttps = true;
    f.SetConfig(c);
    bool confirm = true;
    // Stands in for the file dialog. The answer is built from the kind of dialog and its start
    // path, so the result shows both: /file/from plus /etc/old.pem.
    SetFileDialogHook([&](bool dir, const QString &start, QString *chosen) {
        *chosen = (dir ? "/dir/from" : "/file/from") + start;
        return confirm;
    });
    f.Certificate_TB->click();
    EXPECT_EQ(f.Config.sCertFile, "/file/from/etc/old.pem");
    f.UploadDir_TB->click();
    // No upload directory was set, so the start path is empty and the prefix is all that remains.
    EXPECT_EQ(f.Config.sUploadDir, "/dir/from");
    confirm = false;
    f.Certificate_TB->click();
    // The hook did fill in a path, but it returned false, so the frame must ignore that path and
    // keep the old one.
    EXPECT_EQ(f.Config.sCertFile, "/file/from/etc/old.pem");
    // The two choices exclude each other, and a click on either updates bUploadFull at once.
    f.UploadContent_CB->click();
    EXPECT_FALSE(f.Config.bUploadFull);
    f.UploadFull_CB->click();
    EXPECT_TRUE(f.Config.bUploadFull);
}

} // namespace
