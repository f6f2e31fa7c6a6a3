/*
 * Gives windows their common small steps: modal boxes, the start of two outside programs, byte
 * counts beside edit fields, label and edit colours, shortened paths, and directory and file
 * choosers. The count displays read their field through ControlText, and the hex ones leave the
 * digit count to HexTextDigits. Each chooser asks the installed hook first and opens a Qt dialog
 * only when there is none. A failed editor start is shown to the user here, while a failed file
 * manager start only hands its reason back to the caller. What outlasts a call is the hook, the
 * file manager override, the completed MsgLibPath and the original text kept on each warning
 * label.
 */
#include "core/ui/frm_shared.h"

#include "controls/BevelLabel.h"
#include "controls/colorutil.h"
#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"
#include "core/regsettings.h"
#include "platform/Process.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVariant>
#include <QToolButton>
#include <cstdio>
#include <mutex>

namespace {

// Guards g_dlgHook, and is held only while the hook is copied or replaced.
std::mutex g_dlgHookMutex;
TFileDialogHook g_dlgHook;
QString g_fileManagerOverride;

// Answers a copy, so the lock is already released when the hook runs. A hook may therefore install
// another one through SetFileDialogHook without blocking on this non-recursive mutex.
TFileDialogHook currentHook()
{
    std::lock_guard<std::mutex> lk(g_dlgHookMutex);
    return g_dlgHook;
}

// Common part of the green and yellow styles: the three colours apply only when On, since the grey
// look is the same for both. Colours are TColor values with red in the lowest byte, so 0x80FFFF is
// light yellow.
void setBevelState(TBevelLabel *Label, bool On, TColor onFont, TColor onBorder, TColor onFill)
{
    if (!Label)
        return;
    if (On) {
        Label->SetFontColor(onFont);
        Label->LabelBorder->SetfpColor(onBorder);
        Label->LabelFill->SetfpColor2(onFill);
    } else {
        // Off: a light grey on a dark field, readable (at least 4.5:1) against every part of
        // the field's fill.
        Label->SetFontColor(0xB0B0B0);
        Label->LabelBorder->SetfpColor(0xA4A0A1);
        Label->LabelFill->SetfpColor2(0x383838);
    }
    Label->CaptionProp->cpShadow()->SetspShadow(On);
    SetTag(Label, On ? 1 : 0);
}

} // namespace

// ---- question and message boxes -----------------------------------------------------------

qint32 ShowOwnMsgDlg(TMsgDlgType DlgType, const QString &Caption, const QString &Msg, const QString &Btn1Caption,
                     const QString &Btn2Caption, const QString &Btn3Caption, qint32 Glyph1, qint32 Glyph2,
                     qint32 Glyph3, qint32 DefaultBtn)
{
    // The dialog takes the default button before the glyphs.
    TMsgDlg dlg(DlgType, Caption, Msg, Btn1Caption, Btn2Caption, Btn3Caption, DefaultBtn, Glyph1, Glyph2, Glyph3);
    return dlg.ShowModal();
}

void ShowAppMessageBox(const QString &Text, const QString &Caption, TMsgDlgType Type)
{
    // The cast also fails for a plain QCoreApplication, not just for a missing one; a widget
    // cannot be created in either case, so the text goes to standard error.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(Caption), qPrintable(Text));
        return;
    }
    // After the captions come the default button 1 and then the glyphs 0, -1, -1; ShowOwnMsgDlg
    // takes these in the other order.
    TMsgDlg dlg(Type, Caption, Text, QStringLiteral("OK"), QString(), QString(), 1, 0, -1, -1);
    dlg.ShowModal();
}

// ---- external programs ----------------------------------------------------------------------

QString MsgLibEditorFileName()
{
    if (!MsgLibPath.isEmpty() && !MsgLibPath.endsWith(QLatin1Char('/')))
        MsgLibPath += QLatin1Char('/');
    // The file name is appended without a separator, so both sources must end in "/". MsgLibPath
    // was completed just above: "/opt/lib" becomes "/opt/lib/" and yields
    // "/opt/lib/ZelMsgLib.exe".
    const QString dir = MsgLibPath.isEmpty() ? GetExeDir() : MsgLibPath;
    return dir + QStringLiteral("ZelMsgLib.exe");
}

bool StartMsgLibEditor()
{
    const QString fn = MsgLibEditorFileName();
    const QFileInfo fi(fn);
    // exists() alone would resolve a relative path against the current directory, so the absolute
    // check comes first. Both cases show the same box; only the relative path is also logged.
    if (!fi.isAbsolute() || !fi.exists()) {
        if (!fi.isAbsolute())
            QueueLog(QStringLiteral("start message library editor refused: path not absolute: ") + fn, lvError);
        ShowAppMessageBox(QStringLiteral("Zel-Message Library not found!"), QStringLiteral("Error"), mtError);
        return false;
    }
    TProcessOptions opts;
    opts.RequireAbsolute = true;
    QString error;
    if (!StartProcessDetached(fn, QStringList(), opts, nullptr, &error)) {
        QueueLog(QStringLiteral("start message library editor failed: ") + error, lvError);
        ShowAppMessageBox(QStringLiteral("start message library editor failed: ") + error, QStringLiteral("Error"),
                          mtError);
        return false;
    }
    return true;
}

void SetFileManagerOverride(const QString &program)
{
    g_fileManagerOverride = program;
}

QString FileManagerProgram()
{
    // The override is returned unchecked; StartFileManager still demands an absolute path of it
    // when starting.
    if (!g_fileManagerOverride.isEmpty())
        return g_fileManagerOverride;
    // Looked up on PATH once per start, so it is always started by its absolute path.
    return QStandardPaths::findExecutable(QStringLiteral("pcmanfm"));
}

bool StartFileManager(const QString &dir, QString *error)
{
    const QString program = FileManagerProgram();
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("pcmanfm not found");
        return false;
    }
    TProcessOptions opts;
    opts.RequireAbsolute = true;
    // The folder is one element of the argument list, so blanks in its name need no quoting.
    return StartProcessDetached(program, QStringList{dir}, opts, nullptr, error);
}

// ---- byte counts ------------------------------------------------------------------------------

QString ControlText(const QWidget *Control)
{
    // A null control and a widget of another kind both give an empty text, which the count
    // displays then show as 0.
    if (!Control)
        return QString();
    if (auto *e = qobject_cast<const QLineEdit *>(Control))
        return e->text();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(Control))
        return e->toPlainText();
    if (auto *e = qobject_cast<const QTextEdit *>(Control))
        return e->toPlainText();
    if (auto *e = qobject_cast<const QComboBox *>(Control))
        return e->currentText();
    if (auto *e = qobject_cast<const QLabel *>(Control))
        return e->text();
    return QString();
}

namespace {

// The warning label's own text (the odd-digit mark), kept when it says "not hex" instead.
const char *const kOddTextProperty = "zelOddText";

// Shows one warning at a time, "not hex" taking precedence over the odd-digit mark. The label must
// carry its odd-digit mark before the first call, because that text is what later calls put back.
void showHexWarning(QLabel *WarnLabel, bool Odd, bool NotHex)
{
    if (!WarnLabel)
        return;
    QVariant own = WarnLabel->property(kOddTextProperty);
    // The property is missing only on the first call. Reading the text again later could pick up
    // "not hex" and lose the label's own mark.
    if (!own.isValid()) {
        own = WarnLabel->text();
        WarnLabel->setProperty(kOddTextProperty, own);
    }
    WarnLabel->setText(NotHex ? QStringLiteral("not hex") : own.toString());
    WarnLabel->setToolTip(NotHex ? QStringLiteral("the text holds characters that are not hex digits")
                          : Odd  ? QStringLiteral("odd number of hex digits")
                                 : QString());
    WarnLabel->setVisible(Odd || NotHex);
}

} // namespace

void ShowHexByteCount(const QWidget *Source, QLabel *CountLabel, QLabel *WarnLabel)
{
    // Hidden before anything else, so that the early returns below leave no warning from an
    // earlier text.
    if (WarnLabel)
        WarnLabel->setVisible(false);
    const QString text = ControlText(Source);
    if (!CountLabel)
        return;
    if (text.contains(QLatin1Char('<'))) {
        CountLabel->setText(QStringLiteral("?"));
        return;
    }
    // Bytes are pairs of digits; blanks between them count for nothing.
    qsizetype digits = 0;
    // For "0A 1B 2" there are 5 digits: the count shows 2 and the warning appears for the odd one.
    const bool clean = HexTextDigits(text, &digits);
    CountLabel->setText(QString::number(digits / 2));
    showHexWarning(WarnLabel, digits % 2 != 0, !clean);
}

void ShowMsgByteCount(const QWidget *Source, QLabel *CountLabel, QLabel *WarnLabel, bool Hex)
{
    if (Hex) {
        ShowHexByteCount(Source, CountLabel, WarnLabel);
        return;
    }
    if (WarnLabel)
        WarnLabel->setVisible(false);
    if (!CountLabel)
        return;
    const QString text = ControlText(Source);
    // Length is measured after conversion to UTF-8, so "é" counts as 2.
    if (text.contains(QLatin1Char('<')))
        CountLabel->setText(QStringLiteral("?"));
    else
        CountLabel->setText(QString::number(text.toUtf8().size()));
}

void ShowByteCountLabel(const QWidget *Source, TBevelLabel *Label, bool Hex)
{
    if (!Label)
        return;
    const QString text = ControlText(Source);
    if (!Hex) {
        Label->SetCaption(QString::number(text.size()));
        Label->LabelBorder->SetfpColor(0x80FFFF);
        Label->setToolTip(QString());
        return;
    }
    // Bytes are pairs of digits; blanks between them count for nothing. An odd digit or a
    // character that is no hex digit marks the border and is named in the tool tip.
    qsizetype digits = 0;
    const bool clean = HexTextDigits(text, &digits);
    Label->SetCaption(QString::number(digits / 2));
    // "<" has no special role here: with Hex it marks the border like other characters that are
    // not hex digits. The tool tip names the wrong character before the odd count when both apply.
    Label->LabelBorder->SetfpColor(digits % 2 != 0 || !clean ? 0x8080FF : 0x80FFFF);
    Label->setToolTip(!clean            ? QStringLiteral("not hex: the text holds characters that are not hex digits")
                      : digits % 2 != 0 ? QStringLiteral("odd number of hex digits")
                                        : QString());
}

void LockMemoOnPlaceholder(QWidget *Control, TColor Color)
{
    Q_UNUSED(Control);
    Q_UNUSED(Color);
}

// ---- bevel label states -----------------------------------------------------------------------

void SetBevelLabelGreen(TBevelLabel *Label, bool On)
{
    setBevelState(Label, On, 0x80FF80, 0x00FF01, 0x00CE00);
}

void SetBevelLabelYellow(TBevelLabel *Label, bool On)
{
    setBevelState(Label, On, 0x80FFFF, 0x80FFFF, 0x00BECE);
}

// ---- paths in labels --------------------------------------------------------------------------

void SetEditEnabledLook(QWidget *Edit, bool Enabled)
{
    // Edit must not be null. The base colour is set for all three colour groups, so the field
    // looks the same whether or not its window is active.
    Edit->setEnabled(Enabled);
    QPalette p = Edit->palette();
    const QColor base = ColorToQColor(Enabled ? clWhite : clSilver);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Base, base);
    // The style's disabled text (a light grey) vanishes on silver.
    p.setColor(QPalette::Disabled, QPalette::Text, ColorToQColor(DisabledEditTextColor));
    Edit->setPalette(p);
}

QString MinimizeName(const QString &path, const QFontMetrics &fm, int maxWidth)
{
    if (fm.horizontalAdvance(path) <= maxWidth)
        return path;
    const QString ellipsis = QStringLiteral("...");
    QStringList parts = path.split(QLatin1Char('/'));
    // parts: [first, d1, d2, ..., last]; an absolute path has an empty first part.
    if (parts.size() > 3) {
        // "/home/user/logs/x.txt" splits into "", "home", "user", "logs", "x.txt". The empty first
        // part is joined with the next, so the part kept is "/home" and two parts are consumed; a
        // relative path keeps just its first part.
        const QString first = parts.first().isEmpty() && parts.size() > 1 ? QLatin1Char('/') + parts.at(1)
                                                                          : parts.first();
        const int firstCount = parts.first().isEmpty() ? 2 : 1;
        QStringList rest = parts.mid(firstCount);
        // Drops directories from the left until the text fits: "/home/.../logs/x.txt", then
        // "/home/.../x.txt". The last part is never removed here, so a long file name falls
        // through to the cut below.
        while (rest.size() > 1) {
            rest.removeFirst();
            const QString candidate = first + QLatin1Char('/') + ellipsis + QLatin1Char('/') +
                                      rest.join(QLatin1Char('/'));
            if (fm.horizontalAdvance(candidate) <= maxWidth)
                return candidate;
        }
    }
    // Still too wide: cut on the left behind the ellipsis.
    QString rest = path;
    // Ends at the latest when nothing is left, so a width too small even for the dots still gives
    // "...".
    while (!rest.isEmpty() && fm.horizontalAdvance(ellipsis + rest) > maxWidth)
        rest.remove(0, 1);
    return ellipsis + rest;
}

void ShowShortPath(QLabel *Label, const QString &path, int maxWidth, const QString &prefix)
{
    if (!Label)
        return;
    const QFontMetrics fm(Label->font());
    // The prefix is never shortened. When it uses up the whole width, room is clamped to 0 and a
    // non-empty path shrinks to "...". The result fits the font at the time of the call, so a new
    // font or width needs another call.
    const int room = maxWidth - fm.horizontalAdvance(prefix);
    Label->setText(prefix + MinimizeName(path, fm, room > 0 ? room : 0));
    Label->setToolTip(path);
}

// ---- choosing directories and files -----------------------------------------------------------

void SetFileDialogHook(TFileDialogHook hook)
{
    std::lock_guard<std::mutex> lk(g_dlgHookMutex);
    g_dlgHook = std::move(hook);
}

namespace {

// The test hook's answer, or the chooser's (a directory or an existing file); false when cancelled.
bool choosePath(bool directory, QWidget *parent, const QString &caption, const QString &startDir, QString *result)
{
    // An empty hook tests false, which leads to the Qt dialogs.
    if (TFileDialogHook hook = currentHook())
        return hook(directory, startDir, result);
    *result = directory ? QFileDialog::getExistingDirectory(parent, caption, startDir)
                        : QFileDialog::getOpenFileName(parent, caption, startDir);
    // Qt's choosers answer an empty string when the user cancels.
    return !result->isEmpty();
}

} // namespace

bool SelectDirectoryDlg(QWidget *parent, const QString &caption, const QString &startDir, QString *chosen)
{
    QString result;
    if (!choosePath(true, parent, caption, startDir, &result))
        return false;
    // "/data//" becomes "/data", while the size check keeps the root "/" from turning into an
    // empty path.
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    // chosen may be null when only the confirmation matters; after a cancel it is left untouched.
    if (chosen)
        *chosen = result;
    return true;
}

bool SelectFileDlg(QWidget *parent, const QString &caption, const QString &startDir, QString *chosen)
{
    QString result;
    if (!choosePath(false, parent, caption, startDir, &result))
        return false;
    if (chosen)
        *chosen = result;
    return true;
}

bool SelectFileFilterDlg(QWidget *parent, const QString &caption, const QString &startDir, const QString &filter,
                         bool save, const QString &defaultSuffix, QString *chosen)
{
    QString result;
    if (TFileDialogHook hook = currentHook()) {
        if (!hook(false, startDir, &result))
            return false;
    } else {
        QFileDialog dlg(parent, caption, startDir, filter);
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (save)
            dlg.setDefaultSuffix(defaultSuffix);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return false;
        result = dlg.selectedFiles().constFirst();
    }
    // Also turns a hook's confirmation without a name into a cancel, before a suffix could make a
    // name such as ".xml" of it.
    if (result.isEmpty())
        return false;
    // Gives names from the hook the suffix that the dialog adds by itself. With "xml", "report"
    // becomes "report.xml", while "report.txt" and "v1.2" already have a suffix and stay.
    if (save && !defaultSuffix.isEmpty() && QFileInfo(result).suffix().isEmpty())
        result += QLatin1Char('.') + defaultSuffix;
    if (chosen)
        *chosen = result;
    return true;
}

QToolButton *NewToolButton(QWidget *parent, const char *name, const QString &text, const QString &hint)
{
    // The parent owns the button and deletes it; without a parent that falls to the caller.
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}
