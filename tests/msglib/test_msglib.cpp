// The message library editor on its real forms in a temporary HOME (and a private runtime
// directory for its instance lock): the library file's order after adding categories and a
// message (read with Python's ElementTree), Add Message on an empty library, Load onto a
// working copy that leaves the chosen file alone, a Load that is cancelled or fails keeping
// the library, the refusal of a second start by the real executable, and the start of the
// editor from the message dialog the server shows.
#include "msglib/main.h"
#include "msglib/frm_settings.h"

#include "core/progprofile.h"
#include "core/ui/frm_shared.h"
#include "engine/msglibfile.h"
#include "engine/ui/frm_category.h"
#include "engine/ui/frm_editmsg.h"
#include "tests/engine_ui/uitestutil.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using msglib::TMsg_Form;

// "[cat]" for a category, "<category>/<message>" for a message ("-" in front of the first
// category), in file order.
QStringList fileLayout(const QString &file)
{
    // The file is a flat list, so a message belongs to the last category entry before it and the
    // script carries that name along. Entries A (category), a1, B (category) print as "[A]",
    // "A/a1", "[B]". A message that slipped in front of the first category would print as "-/a1".
    // An entry without bCat counts as a message.
    const QString script = QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                          "cat = '-'\n"
                                          "for e in ET.parse(sys.argv[1]).getroot().findall('msg_entry'):\n"
                                          "    name = e.findtext('sName') or ''\n"
                                          "    if (e.findtext('bCat') or '0') == '1':\n"
                                          "        cat = name\n"
                                          "        print('[' + name + ']')\n"
                                          "    else:\n"
                                          "        print(cat + '/' + name)\n");
    // A file that is not well-formed XML makes the script end with a non-zero code. The check is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value; the caller's
    // own comparison still runs.
    QByteArray out, err;
    const int rc =
        zeltest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file}, &out, &err);
    EXPECT_EQ(rc, 0) << err.toStdString();
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray sha256(const QString &file)
{
    return QCryptographicHash::hash(zeltest::readFile(file), QCryptographicHash::Sha256).toHex();
}

// Has to be called before the click that opens the dialog, as the handler waits for the next
// category dialog. The name is captured by value because the handler runs after this function has
// returned.
void answerCategory(const QString &name)
{
    uitest::OnNextModal<TCategory_Form>([name](TCategory_Form *d) {
        d->Name_Edit->setText(name);
        d->Ok_BitBtn->click();
    });
}

// Starts a fresh editor for each test and drives it by clicking its real buttons. The results are
// read from the file on disk and from the model, so a change that reaches only one of them shows
// up.
class MsgLibEditor : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use form without
    // checking it again.
    void SetUp() override
    {
        form = msglib::MsgLibStart();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(zeltest::waitFor([this] { return form->isVisible(); }));
    }
    // Runs before the members are destroyed, so the editor closes while the temporary HOME still
    // exists. It also ends the second editor of a test that restarts it.
    void TearDown() override { msglib::MsgLibEnd(); }

    // The 0 is the instance number; it also ends the name of a working copy and of the lock file.
    QString libraryFile() const { return home.file(QStringLiteral("Karvento/ZelMsgLib/zelmsglib_0.xml")); }
    // Looks the category up again at each call, because an index taken before a change to the
    // model may no longer fit. The index is invalid when there is no such category.
    QModelIndex top(const QString &name) const { return form->Model()->FindCategory(name); }
    void addCategory(const QString &name)
    {
        answerCategory(name);
        form->AddCat_TB->click();
    }
    // Adds a message under the focused node.
    void addMessage(const QString &name, const QString &data, bool *getShown = nullptr)
    {
        // getShown is written while the dialog is open, so the variable it points to must live
        // until the click below returns. The visibility is read first, since Ok closes the dialog.
        uitest::OnNextModal<TEditMsg_Form>([name, data, getShown](TEditMsg_Form *d) {
            if (getShown)
                *getShown = d->Get_TB->isVisible();
            d->Name_Edit->setText(name);
            // With this choice the entry shows "B" in the ColBA column, which the first test reads
            // back.
            d->Bin_RB->setChecked(true);
            d->Msg_Memo->setPlainText(data);
            d->Ok_BitBtn->click();
        });
        form->AddMsg_TB->click();
    }
    // A library of category A with message a1 in the library file, shown.
    void libraryWithA()
    {
        // The new category keeps the focus, which is why the message added next lands under A
        // without a FocusNode call.
        addCategory(QStringLiteral("A"));
        addMessage(QStringLiteral("a1"), QStringLiteral("0A0B"));
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_EQ(fileLayout(libraryFile()), QStringList({"[A]", "A/a1"}));
    }

    // Must stand before runtime, whose initializer reads home.path(); members are built in the
    // order they are declared.
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    TMsg_Form *form = nullptr;
};

// B is added before the message, so the message has to go into the middle of the file. Appending
// it at the end would give "B/message".
TEST_F(MsgLibEditor, MessageUnderFirstCategoryIsSavedBeforeTheNext)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zelmora Message-Library"));
    EXPECT_EQ(form->Model()->headerData(TMsgLibModel::ColData, Qt::Horizontal).toString(),
              QStringLiteral("Message-Data"));
    addCategory(QStringLiteral("A"));
    addCategory(QStringLiteral("B"));
    form->FocusNode(top(QStringLiteral("A")));
    // Starts as true so that the check below also fails when the dialog handler never ran.
    bool getShown = true;
    addMessage(QStringLiteral("message"), QStringLiteral("0102"), &getShown);
    EXPECT_FALSE(getShown) << "the editor's message dialog offers to start another editor";
    EXPECT_EQ(fileLayout(libraryFile()), QStringList({"[A]", "A/message", "[B]"}));
    const QModelIndex a = top(QStringLiteral("A"));
    ASSERT_EQ(form->Model()->rowCount(a), 1);
    // The row lies below A, but the column is ColBA; the node and drag questions below are put to
    // column 0 of the same row.
    const QModelIndex msg = form->Model()->index(0, TMsgLibModel::ColBA, a);
    EXPECT_EQ(form->Model()->data(msg).toString(), QStringLiteral("B"));
    EXPECT_EQ(form->NodeData(msg.siblingAtColumn(0)).Kind, 1);
    // Messages can be dragged out and categories cannot. As the view takes no drops, dragging
    // never reorders the library.
    EXPECT_TRUE(form->Msg_VSTDragAllowed(msg.siblingAtColumn(0)));
    EXPECT_FALSE(form->Msg_VSTDragAllowed(a));
    EXPECT_FALSE(form->Msg_VST->acceptDrops());

    // Copy Message: the data of a message, an empty text for a category.
    form->FocusNode(msg);
    form->Copy_TB->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0102"));
    // The clipboard still holds "0102" here, so the empty text shows that copying a category
    // overwrites it instead of leaving it alone.
    form->FocusNode(top(QStringLiteral("B")));
    form->Copy_TB->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());

    // Deleting A (answered No first) takes its message out of the file.
    uitest::Boxes boxes(2);
    form->FocusNode(top(QStringLiteral("A")));
    form->DelCat_TB->click();
    EXPECT_EQ(fileLayout(libraryFile()), QStringList({"[A]", "A/message", "[B]"}));
    // The 2 given to boxes answers No when nothing is queued, which is why the first delete left
    // the file as it was. This queued 1 is the Yes for the second click.
    boxes.Answers << 1;
    form->DelCat_TB->click();
    EXPECT_EQ(fileLayout(libraryFile()), QStringList({"[B]"}));
}

TEST_F(MsgLibEditor, AddMessageOnEmptyLibraryAsksForCategory)
{
    QStringList seen;
    uitest::Boxes boxes;
    // The hook and the dialog handler below append to the same list, so one comparison checks the
    // texts and also that the box comes before the category dialog.
    TMsgDlg::SetAnswerHook([&seen](TMsgDlg &d) {
        seen << d.Dlg->windowTitle() + QStringLiteral(": ") + d.MessageText();
        return 1;
    });
    uitest::OnNextModal<TCategory_Form>([&seen](TCategory_Form *d) {
        seen << QStringLiteral("category dialog: ") + d->windowTitle();
        d->Name_Edit->setText(QStringLiteral("First"));
        d->Ok_BitBtn->click();
    });
    form->AddMsg_TB->click();
    EXPECT_EQ(seen, QStringList({"Info: You have to add a Categoty first !", "category dialog: Add Category"}));
    // The click ends with the category. No message is added, and the user has to press Add Message
    // again.
    EXPECT_EQ(fileLayout(libraryFile()), QStringList({"[First]"}));
}

TEST_F(MsgLibEditor, LoadEditsAWorkingCopyAndLeavesTheChosenFileAlone)
{
    // The library needs content here: both questions answered below, replace and save first, are
    // about the one being edited.
    libraryWithA();
    // The chosen library: X with x1, outside the configuration directory.
    QDir().mkpath(home.file(QStringLiteral("libs")));
    const QString original = home.file(QStringLiteral("libs/chosen.xml"));
    {
        QList<PMsgListEntry> lib;
        // The defaults are set first and the fields after them, so that they are not overwritten.
        // The order of the calls is the order in the file, which puts x1 under X and leaves Y
        // empty.
        auto add = [&lib](const char *name, bool cat) {
            auto *e = new TMsgListEntry;
            InitMsgListEntry(e);
            e->sName = QString::fromLatin1(name);
            e->bCat = cat;
            e->sData = QStringLiteral("FF");
            lib.append(e);
        };
        add("X", true);
        add("x1", false);
        add("Y", true);
        ASSERT_TRUE(WriteMsgLibrary(original, &lib));
        // The list holds plain pointers made with new, so its own destructor would not free the
        // entries.
        ClearMsgEntries(&lib);
    }
    const QByteArray before = sha256(original);

    uitest::Boxes boxes;
    boxes.Answers << 1 << 2; // replace: Yes; save first: No
    uitest::FileChoices files;
    files.Paths << original;
    form->Load_TB->click();
    ASSERT_EQ(files.StartDirs.size(), 1);
    // Compared as QDir and not as text, so a trailing slash makes no difference.
    EXPECT_EQ(QDir(files.StartDirs.first()), QDir(QFileInfo(libraryFile()).absolutePath()));
    // MsgListFileName names the file that the next change is written to. The name is kept here
    // because the checks below need the copy's path.
    const QString copy = MsgListFileName;
    EXPECT_NE(copy, original);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(libraryFile()).absolutePath());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("msg")));
    EXPECT_TRUE(copy.endsWith(QStringLiteral("_0.xml")));
    // Equal hashes mean the copy was taken byte for byte and not written anew from the parsed
    // entries.
    EXPECT_EQ(sha256(copy), before);
    ASSERT_TRUE(top(QStringLiteral("X")).isValid());

    // Edits go to the copy: a message under X stays under X.
    form->FocusNode(top(QStringLiteral("X")));
    // Y follows X in the file, so x2 must be inserted after x1 and before Y, while the new
    // category Z goes to the end.
    addMessage(QStringLiteral("x2"), QStringLiteral("0C0D"));
    addCategory(QStringLiteral("Z"));
    EXPECT_EQ(fileLayout(copy), QStringList({"[X]", "X/x1", "X/x2", "[Y]", "[Z]"}));
    EXPECT_EQ(sha256(original), before);
    // The library of instance 0 is untouched by those edits.
    EXPECT_EQ(fileLayout(libraryFile()), QStringList({"[A]", "A/a1"}));
}

// The replace question is answered Yes before the file turns out to be unusable, so the editor
// must not drop the old library until the new one has been read.
TEST_F(MsgLibEditor, LoadThatFindsNoFileKeepsTheLibrary)
{
    libraryWithA();
    const QString damaged = home.file(QStringLiteral("damaged.xml"));
    ASSERT_TRUE(zeltest::writeFile(damaged, "<?xml version=\"1.0\"?>\n<messagelist><msg_entry><sName>"));
    struct Case {
        const char *name;
        QString chosen; // empty: the file dialog is cancelled
        bool error;     // an error box is shown
    };
    // Each case shows the two questions. A damaged or vanished file adds the error as a third box,
    // a cancelled dialog adds none, which gives the counts 3 and 2 below.
    const Case cases[] = {
        {"cancelled", QString(), false},
        {"damaged", damaged, true},
        {"vanished", home.file(QStringLiteral("gone.xml")), true},
    };
    const QByteArray before = zeltest::readFile(libraryFile());
    // The cases run one after the other on the same editor, so whatever one of them damaged would
    // also show in those after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Boxes boxes;
        boxes.Answers << 1 << 2;
        uitest::FileChoices files;
        files.Paths << c.chosen;
        form->Load_TB->click();
        EXPECT_EQ(boxes.Texts.size(), c.error ? 3 : 2) << boxes.Texts.join(QLatin1Char('|')).toStdString();
        // Without the size check last() could be one of the two questions instead of the error.
        if (c.error && boxes.Texts.size() == 3) {
            // The error names the file the user chose, never the editor's working copy.
            const QString text = boxes.Texts.last();
            EXPECT_TRUE(text.contains(c.chosen)) << text.toStdString();
            EXPECT_FALSE(text.contains(QFileInfo(libraryFile()).absolutePath() + QStringLiteral("/msg")))
                << text.toStdString();
        }
        EXPECT_EQ(MsgListFileName, libraryFile());
        // The list is flat: category A and message a1 count as two entries.
        EXPECT_EQ(MsgList.size(), 2);
        ASSERT_TRUE(top(QStringLiteral("A")).isValid());
        EXPECT_EQ(form->Model()->rowCount(top(QStringLiteral("A"))), 1);
        EXPECT_EQ(zeltest::readFile(libraryFile()), before);
        // No working copy may stay behind after a failed load. The pattern covers the whole name,
        // so zelmsglib_0.xml does not match it.
        EXPECT_EQ(QDir(QFileInfo(libraryFile()).absolutePath()).entryList({"msg*"}, QDir::Files), QStringList());
    }
    // The next change writes the library it kept, not an empty one.
    addCategory(QStringLiteral("C"));
    EXPECT_EQ(fileLayout(libraryFile()), QStringList({"[A]", "A/a1", "[C]"}));
}

TEST_F(MsgLibEditor, SaveAsThatCannotWriteKeepsTheFileInUse)
{
    libraryWithA();
    uitest::Boxes boxes;
    uitest::FileChoices files;
    // The first Save fails because its folder does not exist and the second succeeds; the paths
    // are handed out in this order.
    files.Paths << home.file(QStringLiteral("no/such/dir/lib.xml")) << home.file(QStringLiteral("saved.xml"));
    form->Save_TB->click();
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts.first().startsWith(QStringLiteral("Error: write message list failed")))
        << boxes.Texts.first().toStdString();
    EXPECT_EQ(MsgListFileName, libraryFile());
    // A name that can be written becomes the library file, and the next change goes there.
    form->Save_TB->click();
    EXPECT_EQ(MsgListFileName, home.file(QStringLiteral("saved.xml")));
    addCategory(QStringLiteral("B"));
    EXPECT_EQ(fileLayout(home.file(QStringLiteral("saved.xml"))), QStringList({"[A]", "A/a1", "[B]"}));
    // The old file stays as it was at the moment of the switch, without B.
    EXPECT_EQ(fileLayout(libraryFile()), QStringList({"[A]", "A/a1"}));
}

TEST_F(MsgLibEditor, WindowComesBackWhereItWasAndSettingsKeepAutoUpdate)
{
    const QRect where(150, 160, 520, 410);
    form->setGeometry(where);
    // Lets the window system apply or adjust the geometry. The comparison after the restart
    // therefore uses the geometry read back here and not the one asked for.
    QCoreApplication::processEvents();
    const QRect shown = form->geometry();
    // No updater beside the program: the update controls are off; Ok still takes the box.
    msglib::TSettings_Form *settings = form->Settings_Form;
    ASSERT_NE(settings, nullptr);
    uitest::OnNextModal<msglib::TSettings_Form>([](msglib::TSettings_Form *d) {
        EXPECT_FALSE(d->CheckUpdat_TB->isEnabled());
        EXPECT_FALSE(d->AutoUpdate_CB->isEnabled());
        // A disabled check box still takes a value from code, so Ok has a changed setting to
        // store.
        d->AutoUpdate_CB->setChecked(true);
        d->Ok_BitBtn->click();
    });
    form->Config_TB->click();
    EXPECT_TRUE(AutoUpdate);
    form->Exit_TB->click();
    EXPECT_FALSE(form->isVisible());
    msglib::MsgLibEnd();
    // The variable outlives the editor in this process. After this reset, the true found at the
    // end can only come from the stored settings.
    AutoUpdate = false;
    // form must be replaced, since the pointer belongs to the editor that was just ended.
    form = msglib::MsgLibStart();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(zeltest::waitFor([this] { return form->isVisible(); }));
    EXPECT_EQ(form->geometry(), shown);
    EXPECT_TRUE(AutoUpdate);
}

TEST_F(MsgLibEditor, SecondStartIsRefused)
{
    QByteArray out, err;
    // The editor started by the fixture holds the lock, and the second process has to meet it in
    // the same runtime directory.
    const int rc = zeltest::runProgram(zeltest::binDir() + QStringLiteral("/zelmsglib"), {}, &out, &err);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(err.contains("Zel-Message-Library is already running!")) << err.toStdString();
}

// Does without the fixture because the damaged file must be in place before MsgLibStart reads it.
TEST(MsgLibDamagedLibrary, IsReportedAndKeptAtTheFirstWrite)
{
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    const QString file = home.file(QStringLiteral("Karvento/ZelMsgLib/zelmsglib_0.xml"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray damaged = "<?xml version=\"1.0\"?>\n<messagelist><msg_entry><sName>A</sName><bCat>1";
    ASSERT_TRUE(zeltest::writeFile(file, damaged));
    // Has to exist before the start, since the error box comes up without any click.
    uitest::Boxes boxes;
    TMsg_Form *form = msglib::MsgLibStart();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(zeltest::waitFor([&] { return !boxes.Texts.isEmpty(); }));
    ASSERT_FALSE(boxes.Texts.isEmpty());
    EXPECT_TRUE(boxes.Texts.first().startsWith(QStringLiteral("Error: read message list failed: ") + file))
        << boxes.Texts.first().toStdString();
    answerCategory(QStringLiteral("New"));
    form->AddCat_TB->click();
    // The first write must not destroy what could not be read: the old bytes are kept unchanged
    // next to the library under ".bad".
    EXPECT_EQ(zeltest::readFile(file + QStringLiteral(".bad")), damaged);
    EXPECT_TRUE(fileLayout(file).contains(QStringLiteral("[New]")));
    msglib::MsgLibEnd();
}

// The process of exe whose HOME is home, 0 when none runs.
qint64 findProcess(const QString &exe, const QString &home)
{
    // The exe link in /proc leads to the real file, so the wanted path is resolved too. A process
    // started through a symbolic link is found this way as well.
    const QString want = QFileInfo(exe).canonicalFilePath();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // Names that are not numbers, such as "self", are no processes and are skipped.
        const qint64 n = pid.toLongLong(&ok);
        if (!ok)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != want)
            continue;
        const QList<QByteArray> env = zeltest::readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
        // The variables are separated by zero bytes and compared whole, so HOME=/tmp/a does not
        // match /tmp/ab. This keeps an editor running under another HOME from being taken for this
        // one.
        if (env.contains("HOME=" + home.toUtf8()))
            return n;
    }
    return 0;
}

TEST(MsgLibStartFromServer, TheMessageDialogStartsTheEditor)
{
    zeltest::TempHome home;
    zeltest::EnvVar runtime{"XDG_RUNTIME_DIR", home.path().toUtf8()};
    // Profile and path are global to the test program, so both are saved here and put back at the
    // end.
    const TProgramProfile old = ProgramProfile();
    SetProgramProfile(profiles::Server());
    const QString oldPath = MsgLibPath;
    MsgLibPath = zeltest::binDir();
    const QString exe = zeltest::binDir() + QStringLiteral("/zelmsglib");
    {
        TEditMsg_Form dialog;
        // The dialog is never shown, so isVisible() would be false in any case; isHidden() tells
        // whether the button itself was hidden.
        ASSERT_FALSE(dialog.Get_TB->isHidden());
        dialog.Get_TB->click();
    }
    qint64 pid = 0;
    // The pid is stored from inside the condition. The long limit allows for the start of a
    // separate process.
    EXPECT_TRUE(zeltest::waitFor([&] { return (pid = findProcess(exe, home.path())) != 0; }, 30000));
    // It runs as the editor: it holds its instance lock.
    const QString lock = home.file(QStringLiteral("simpleipc/Karvento_ZelMsgLib_0.s"));
    EXPECT_TRUE(zeltest::waitFor([&] { return QFileInfo::exists(lock); }, 30000));
    // Started through the link "ZelMsgLib.exe", it shows as zelmsglib (name and command line).
    ASSERT_TRUE(QFileInfo(MsgLibEditorFileName()).isSymLink());
    // The kernel names a process after the file name it was started with, here the link. Both
    // checks therefore need the new name to have been set on purpose.
    if (pid > 0) {
        EXPECT_EQ(zeltest::readFile(QStringLiteral("/proc/%1/comm").arg(pid)), QByteArray("zelmsglib\n"));
        const QByteArray argv0 = zeltest::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0').value(0);
        EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(argv0)).fileName(), QStringLiteral("zelmsglib"))
            << argv0.toStdString();
    }
    // A pid of 0 passed to kill would signal the whole process group, this test program included.
    if (pid > 0) {
        ::kill(pid_t(pid), SIGTERM);
        // An ended process keeps its /proc entry until its parent has collected it, so this also
        // waits for that.
        EXPECT_TRUE(zeltest::waitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 30000));
    }
    EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("Karvento/ZelMsgLib"))));
    // SIGTERM closed the window as its close button does: geometry stored, lock released.
    QString store;
    // The store is searched for in hidden folders too, so the test does not depend on its exact
    // place below HOME.
    QDirIterator it(home.path(), {QStringLiteral("reg.xml")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (it.hasNext())
        store = it.next();
    EXPECT_TRUE(zeltest::readFile(store).contains("PosTop_msglib_0")) << store.toStdString();
    EXPECT_FALSE(QFileInfo::exists(lock));
    MsgLibPath = oldPath;
    SetProgramProfile(old);
}

} // namespace
