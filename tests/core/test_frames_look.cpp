// How the small frames look: disabled edits stay readable, a long root path does not widen the
// directory list, the serial frame's controls are in the normal font under its bold caption, and
// the HTTP frame reports at least the height it needs.
#include "core/ui/fr_dirlist.h"
#include "core/ui/fr_httpset.h"
#include "core/ui/fr_ipaddr_mod.h"
#include "core/ui/fr_serialsetup.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The contrast ratio of two colours (1 .. 21), as readability guidelines measure it.
double contrast(const QColor &a, const QColor &b)
{
    auto lum = [](const QColor &c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A disabled edit's text as it is painted: the disabled text colour on the disabled base.
void expectReadableWhenDisabled(const QLineEdit *e, const char *what)
{
    ASSERT_FALSE(e->isEnabled()) << what;
    const QPalette &p = e->palette();
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Base), QColor(192, 192, 192)) << what;
    EXPECT_GE(contrast(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)), 4.5)
        << what;
}

TEST(FrameLook, DisabledEditsStayReadable)
{
    TMod_IpAddr_Port_Frame ip;
    ip.SetIpEnabled(false);
    ip.SetPortEnabled(false);
    for (QLineEdit *e : {ip.Ip1_Edit, ip.Ip2_Edit, ip.Ip3_Edit, ip.Ip4_Edit, ip.Port_Edit})
        expectReadableWhenDisabled(e, qPrintable(e->objectName()));
    ip.SetEditsEnabled(true);
    EXPECT_TRUE(ip.Port_Edit->isEnabled());

    THttpSet_Frame http;
    http.ClearControls(); // HTTPS off: the pass phrase is disabled
    expectReadableWhenDisabled(http.KeyPw_Edit, "KeyPw_Edit");
    http.Https_CB->setChecked(true);
    http.UpdateHttpsControls();
    EXPECT_TRUE(http.KeyPw_Edit->isEnabled());
    EXPECT_EQ(http.KeyPw_Edit->palette().color(QPalette::Active, QPalette::Base), QColor(255, 255, 255));
}

TEST(FrameLook, LongRootPathDoesNotWidenTheDirectoryList)
{
    QTemporaryDir tmp;
    QString root = tmp.path();
    for (int i = 0; i < 12; ++i)
        root += "/a-rather-long-directory-name-" + QString::number(i);
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    TDirList_Frame f;
    f.SetRootDir(root);
    const QFontMetrics fm(f.Root_Label->font());
    EXPECT_LE(fm.horizontalAdvance(f.Root_Label->text()), TDirList_Frame::PathLabelWidth);
    EXPECT_TRUE(f.Root_Label->text().endsWith("a-rather-long-directory-name-11")) << qPrintable(f.Root_Label->text());
    EXPECT_EQ(f.Root_Label->toolTip(), root);
    EXPECT_LT(f.minimumSizeHint().width(), TDirList_Frame::PathLabelWidth + 300);
    EXPECT_LT(f.sizeHint().width(), 1000);
    // Below the root the label shows the current directory, shortened the same way.
    f.Dir_ListView->setCurrentItem(f.Dir_ListView->topLevelItem(0));
    f.Dir_ListViewDblClick();
    EXPECT_EQ(f.CurrentDir, root + "/sub/");
    EXPECT_TRUE(f.Root_Label->text().endsWith("/sub/")) << qPrintable(f.Root_Label->text());
    EXPECT_LE(fm.horizontalAdvance(f.Root_Label->text()), TDirList_Frame::PathLabelWidth);
}

TEST(FrameLook, SerialFrameNormalFontUnderABoldCaption)
{
    TComSetup_Frame f;
    EXPECT_TRUE(f.Serial_GB->font().bold());
    const QList<QWidget *> controls = f.Serial_GB->findChildren<QWidget *>();
    ASSERT_GE(controls.size(), 13);
    for (const QWidget *w : controls) {
        if (qobject_cast<const QLabel *>(w) || qobject_cast<const QComboBox *>(w) ||
            qobject_cast<const QCheckBox *>(w)) {
            EXPECT_FALSE(w->font().bold()) << qPrintable(w->objectName() + " " + w->metaObject()->className());
        }
    }
    EXPECT_FALSE(f.ComComboBox1->lineEdit()->font().bold());
}

TEST(FrameLook, HttpFrameHeightAtLeastItsMinimum)
{
    THttpSet_Frame f;
    f.ClearControls();
    const int minimum = f.minimumSizeHint().height();
    EXPECT_GE(f.sizeHint().height(), minimum);
    EXPECT_GE(f.FrameHeight, minimum);
    EXPECT_GE(f.height(), minimum);
    // Every group fits into the reported height.
    f.show();
    for (const QGroupBox *g : {f.Options_GB, f.Https_GB, f.Auth_GB, f.Upload_GB})
        EXPECT_LE(g->geometry().bottom(), f.FrameHeight) << qPrintable(g->objectName());
}

} // namespace
