// Log filters: the file (field defaults, element order, damaged files), the filter dialog
// (sorted check list, add, edit, delete with confirmation) and the setup dialog.
#include "core/ui/frm_logfilter.h"
#include "core/ui/frm_shared.h"
#include "core/datadefs_log.h"
#include "platform/XmlList.h"
#include "tests/core/test_logwin_util.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Fixture giving each test its own temporary home and a new form bound to a list file inside it.
// The filters exist in three places that the tests compare: the XML file, form.Filters in memory
// and the lines of Filter_LB. Reading and writing connect the first two, and showing the form
// fills the list box.
class LogFilters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the path is set here. No file exists until a test writes one or the form saves, and
        // the add and edit test relies on that.
        file = home.file("logfltlist_1.xml");
        form.SetInstanceNo(1);
        form.SetFilterListFile(file);
        form.SetMsgCaption("Zel-Server");
        // The damaged file test expects exactly one log entry, so entries left by an earlier test
        // would break its count.
        ClearLogQueue();
    }
    void TearDown() override
    {
        // The hook set in the delete test captures a local of that test by reference, so it must
        // not outlive the test.
        TMsgDlg::SetAnswerHook(nullptr);
        ClearLogQueue();
    }
    // The entries go in as raw XML, so a text containing & or < would have to be escaped by the
    // caller.
    void writeList(const QString &entries)
    {
        ASSERT_TRUE(zeltest::writeFile(file, ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<logfilterlist>\n" +
                                              entries + "</logfilterlist>\n")
                                                 .toUtf8()));
    }
    // Returns the lines as displayed, whose order can differ from that of form.Filters.
    QStringList boxLines() const
    {
        QStringList out;
        for (int i = 0; i < form.Filter_LB->count(); ++i)
            out << form.Filter_LB->item(i)->text();
        return out;
    }
    // Answers the setup dialog once it runs: fills it and presses OK (or Cancel).
    void answerSetup(const QString &text, bool caseSens, bool notFlag, bool ok)
    {
        // The click that opens the dialog blocks until it closes, so the answer has to be queued
        // before that click. The zero timer then fires inside the dialog's own event loop. The
        // arguments are captured by value because this function has returned by then.
        QTimer::singleShot(0, [=, this] {
            TLogFilterSet_Form *s = form.SetForm;
            s->Filter_Edit->setText(text);
            s->Case_CB->setChecked(caseSens);
            s->Not_CB->setChecked(notFlag);
            (ok ? s->Ok_BitBtn : s->Cancel_BitBtn)->click();
        });
    }
    zeltest::TempHome home;
    QString file;
    TLogFilter_Form form;
};

TEST_F(LogFilters, FieldsReadOnTheirOwn)
{
    // The first record sets each flag to the opposite of its default, the second has a foreign tag
    // and is skipped, and the third has no sFilter, an empty bNot and "yes" where a number is
    // expected.
    writeList("  <logfilter_entry><sFilter>ERR</sFilter><bActive>0</bActive><bCase>1</bCase><bNot>1</bNot>"
              "</logfilter_entry>\n"
              "  <other><sFilter>skipped</sFilter></other>\n"
              "  <logfilter_entry><bActive>yes</bActive><bCase>yes</bCase><bNot></bNot></logfilter_entry>\n");
    ASSERT_TRUE(form.ReadFilterListXml());
    ASSERT_EQ(form.Filters.size(), 2u);
    const TLogFilter &a = *form.Filters.at(0);
    EXPECT_EQ(a.sFilter, "ERR");
    EXPECT_FALSE(a.bActive);
    EXPECT_TRUE(a.bCase);
    EXPECT_TRUE(a.bNot);
    // Unconvertible or missing fields keep the defaults of a new filter.
    const TLogFilter &b = *form.Filters.at(1);
    EXPECT_TRUE(b.sFilter.isEmpty());
    EXPECT_TRUE(b.bActive);
    EXPECT_FALSE(b.bCase);
    EXPECT_FALSE(b.bNot);
    // Reading appends.
    ASSERT_TRUE(form.ReadFilterListXml());
    // The list is not cleared first: two filters from the first read plus two from the second make
    // four.
    EXPECT_EQ(form.Filters.size(), 4u);
}

TEST_F(LogFilters, WrittenInListOrderWithFixedFieldOrder)
{
    // The initialisers follow the order sFilter, bActive, bCase, bNot, so this filter must come
    // out as zeta, 1, 0, 1.
    form.Filters.push_back(std::make_unique<TLogFilter>(TLogFilter{"zeta", true, false, true}));
    form.Filters.push_back(std::make_unique<TLogFilter>(TLogFilter{"", false, true, false}));
    ASSERT_TRUE(form.WriteFilterListXml());
    const TXmlListLoad load = XmlListOpen(file);
    ASSERT_TRUE(load.Ok());
    EXPECT_EQ(load.Root.tagName(), "logfilterlist");
    const QList<QDomElement> recs = XmlRecords(load.Root);
    ASSERT_EQ(recs.size(), 2);
    QStringList tags, texts;
    // Walking the siblings checks the order of the elements, which a lookup by name would not.
    for (QDomElement f = recs.at(0).firstChildElement(); !f.isNull(); f = f.nextSiblingElement()) {
        tags << f.tagName();
        texts << f.text();
    }
    EXPECT_EQ(tags, QStringList({"sFilter", "bActive", "bCase", "bNot"}));
    EXPECT_EQ(texts, QStringList({"zeta", "1", "0", "1"}));
    EXPECT_EQ(recs.at(0).tagName(), "logfilter_entry");
    EXPECT_EQ(XmlField(recs.at(1), "sFilter").text(), "");
    EXPECT_TRUE(logtest::readText(file).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST_F(LogFilters, DamagedFileIsLoggedAndKept)
{
    // The text breaks off inside sFilter. The read must fail as a whole, without keeping the
    // half-read filter.
    ASSERT_TRUE(zeltest::writeFile(file, "<logfilterlist><logfilter_entry><sFilter>a"));
    EXPECT_FALSE(form.ReadFilterListXml());
    EXPECT_TRUE(form.Filters.empty());
    const QList<TLogListEntry> logged = TakeLogEntries();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().Text.startsWith("read log filter list failed"));
    // The first save keeps the damaged original beside it.
    form.Filters.push_back(std::make_unique<TLogFilter>(TLogFilter{"new", true, false, false}));
    ASSERT_TRUE(form.WriteFilterListXml());
    EXPECT_EQ(logtest::readText(file + ".bad"), "<logfilterlist><logfilter_entry><sFilter>a");
}

TEST_F(LogFilters, DialogShowsSortedChecksAndDeletesOnYes)
{
    writeList("  <logfilter_entry><sFilter>zz</sFilter><bActive>1</bActive><bCase>1</bCase><bNot>0</bNot>"
              "</logfilter_entry>\n"
              "  <logfilter_entry><sFilter>aa</sFilter><bActive>0</bActive><bCase>0</bCase><bNot>1</bNot>"
              "</logfilter_entry>\n");
    // No explicit read is needed, since showing the form loads the file.
    form.show();
    EXPECT_EQ(form.windowTitle(), "[1] Log-Filter");
    EXPECT_EQ(form.SetForm->windowTitle(), "[1] Log-Filter Setup");
    EXPECT_EQ(boxLines(), QStringList({"aa [NOT]", "zz [case]"}));
    EXPECT_EQ(form.Filter_LB->currentRow(), 0);
    // The check state goes with the line's filter.
    EXPECT_EQ(form.Filter_LB->item(0)->checkState(), Qt::Unchecked);
    form.Filter_LB->item(0)->setCheckState(Qt::Checked);
    // Row 0 shows "aa", which is the second record in the file and so Filters.at(1). A row number
    // is therefore no index into Filters.
    EXPECT_TRUE(form.Filters.at(1)->bActive);
    EXPECT_TRUE(form.HasActiveFilter());

    QString question;
    // Answer 2 declines and answer 1 confirms. Both passes try to delete row 0, so one remaining
    // line shows that the first pass removed nothing.
    for (int answer : {2, 1}) {
        TMsgDlg::SetAnswerHook([&, answer](TMsgDlg &d) {
            question = d.MessageText();
            EXPECT_EQ(d.Dlg->windowTitle(), "Zel-Server");
            return answer;
        });
        form.Filter_LB->setCurrentRow(0);
        form.Del_TB->click();
    }
    EXPECT_EQ(question, "The selected Filter will be deleted! Are you sure?");
    EXPECT_EQ(boxLines(), QStringList({"zz [case]"}));
    form.Filter_LB->setCurrentRow(0);
    // The hook of the last pass is still set and holds its own copy of answer 1, so this deletion
    // is confirmed too.
    form.Del_TB->click();
    EXPECT_TRUE(form.Filters.empty());
    // OK saves even an empty list, leaving a valid file with a root and no records.
    form.Ok_BitBtn->click();
    const TXmlListLoad load = XmlListOpen(file);
    ASSERT_TRUE(load.Ok());
    EXPECT_EQ(load.Root.tagName(), "logfilterlist");
    EXPECT_TRUE(XmlRecords(load.Root).isEmpty());
}

TEST_F(LogFilters, AddAndEditThroughTheSetupDialog)
{
    form.show();
    answerSetup("beta", true, false, true);
    form.Add_TB->click();
    answerSetup("alpha", false, true, true);
    form.Add_TB->click();
    answerSetup("never", false, false, false);
    form.Add_TB->click();
    // The filters were added as beta, then alpha, but are shown sorted. The cancelled "never" adds
    // nothing.
    EXPECT_EQ(boxLines(), QStringList({"alpha [NOT]", "beta [case]"}));
    ASSERT_EQ(form.Filters.size(), 2u);

    // Edit the line "beta": an empty text keeps the dialog open, then a text is taken.
    form.Filter_LB->setCurrentRow(1);
    QTimer::singleShot(0, [this] {
        TLogFilterSet_Form *s = form.SetForm;
        EXPECT_EQ(s->Filter_Edit->text(), "beta");
        EXPECT_TRUE(s->Case_CB->isChecked());
        s->Filter_Edit->clear();
        s->Ok_BitBtn->click();
        EXPECT_TRUE(s->isVisible());
        QTest::keyClicks(s->Filter_Edit, "gamma");
        s->Case_CB->setChecked(false);
        s->Ok_BitBtn->click();
    });
    form.Edit_TB->click();
    EXPECT_EQ(boxLines(), QStringList({"alpha [NOT]", "gamma"}));
    // The edit changes the filter in place: beta was added first, so it stays at index 0, while
    // its line stays in row 1 because "gamma" also sorts after "alpha".
    EXPECT_EQ(form.Filters.at(0)->sFilter, "gamma");
    EXPECT_EQ(form.Filter_LB->currentRow(), 1);

    // Cancel writes nothing; the next showing reloads the file.
    form.Cancel_BitBtn->click();
    // Adding and editing changed only the memory. With no file to load, the next showing starts
    // empty and the unsaved filters are gone.
    EXPECT_FALSE(QFile::exists(file));
    form.show();
    EXPECT_TRUE(boxLines().isEmpty());
}

} // namespace
