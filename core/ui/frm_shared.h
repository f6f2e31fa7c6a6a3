// Small routines that many windows share: the suite's question box and the application's
// message box (every confirmation, error and information box goes through these two, so tests
// answer them with TMsgDlg's answer hook), the start of the message library editor and of the
// file manager, the byte-count displays of message edit fields, the green and yellow state
// styles of bevel labels, path shortening for labels, and the directory and file choosers
// (with a hook so tests can answer them). GUI thread only.
//
// The non-visual routines of the same family (recording and data-rate switches, update check,
// CenterOffset) are in core/sharedrout.h.
#pragma once

#include "controls/OwnMsgDlg.h"
#include "controls/ctrltypes.h"
#include "core/sharedrout.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class QFontMetrics;
class QLabel;
class QToolButton;
class QWidget;
class TBevelLabel;

// ---- question and message boxes -----------------------------------------------------------

// Builds a TMsgDlg with the given type, caption, text, button captions, default button and
// glyphs, shows it modally and answers its result (1..3 for the buttons). The suite's
// confirmations call it as (mtConfirmation, display name, "... Are you sure?", "Yes", "No", "",
// 0, 0, -1, 1) and act only on the answer 1.
qint32 ShowOwnMsgDlg(TMsgDlgType DlgType, const QString &Caption, const QString &Msg, const QString &Btn1Caption,
                     const QString &Btn2Caption, const QString &Btn3Caption, qint32 Glyph1, qint32 Glyph2,
                     qint32 Glyph3, qint32 DefaultBtn);

// The application's message box: the text, the caption ("Error" for input errors, "Info" for
// hints) and one "OK" button. Also printed to standard error when no window can be shown
// (no application object).
void ShowAppMessageBox(const QString &Text, const QString &Caption, TMsgDlgType Type);

// ---- external programs ----------------------------------------------------------------------

// The file the message library editor is started from: MsgLibPath + "ZelMsgLib.exe". A
// MsgLibPath without a final "/" gets one (the global changes); an empty MsgLibPath stands for
// the executable's directory (never the current one).
QString MsgLibEditorFileName();
// Starts the editor without arguments and without waiting for it. A missing editor shows
// "Zel-Message Library not found!" (caption "Error") and answers false; so does a relative
// editor path, which is never started. A failed start is logged, shown and answers false.
bool StartMsgLibEditor();

// The file manager (pcmanfm, looked up on PATH to an absolute path) opened on dir, with an
// argument list. False with the reason when it is not found or does not start.
bool StartFileManager(const QString &dir, QString *error = nullptr);
// Replaces the file manager program (tests): an absolute path, or empty for the default.
void SetFileManagerOverride(const QString &program);
// The absolute path of the file manager program, empty when none is found.
QString FileManagerProgram();

// ---- byte counts of message texts -----------------------------------------------------------

// The text of an edit control (QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QLabel).
QString ControlText(const QWidget *Control);
// Hides WarnLabel; a text holding "<" shows "?"; otherwise CountLabel shows the number of bytes
// (hex digits / 2; blanks between them count for nothing), and WarnLabel becomes visible with its
// own text for an odd number of digits, or reading "not hex" when the text holds a character
// that is neither a hex digit nor a blank.
void ShowHexByteCount(const QWidget *Source, QLabel *CountLabel, QLabel *WarnLabel);
// As ShowHexByteCount when Hex; otherwise "?" for a "<", else the text's length in bytes
// (UTF-8) and WarnLabel stays hidden.
void ShowMsgByteCount(const QWidget *Source, QLabel *CountLabel, QLabel *WarnLabel, bool Hex);
// Label's caption: the text's length, or with Hex its bytes (hex digits / 2, blanks between them
// count for nothing); border light red ($8080FF) for an odd number of hex digits or a character
// that is no hex digit (the tool tip says which), else light yellow ($80FFFF).
void ShowByteCountLabel(const QWidget *Source, TBevelLabel *Label, bool Hex);
// Has no effect: the control keeps its read-only state and colour.
void LockMemoOnPlaceholder(QWidget *Control, TColor Color);

// ---- bevel label states -----------------------------------------------------------------------

// On: green (or yellow) look, caption shadow on, Tag 1. Off: grey look, shadow off, Tag 0.
void SetBevelLabelGreen(TBevelLabel *Label, bool On);
void SetBevelLabelYellow(TBevelLabel *Label, bool On);

// ---- building forms ---------------------------------------------------------------------------

// A tool button of parent with the objectName name, the caption text and the tool tip hint.
QToolButton *NewToolButton(QWidget *parent, const char *name, const QString &text, const QString &hint = QString());

// Enables or disables an edit with the suite's look: white when enabled, silver when disabled,
// its text dark enough to be read on the silver in both states.
void SetEditEnabledLook(QWidget *Edit, bool Enabled);
// The colour of a disabled edit's text on silver.
constexpr TColor DisabledEditTextColor = 0x404040;

// ---- paths in labels --------------------------------------------------------------------------

// The path shortened to fit maxWidth pixels of fm: directories after the first one are replaced
// by "..." ("/home/.../dir/file"), then the rest is cut on the left when it still does not fit.
QString MinimizeName(const QString &path, const QFontMetrics &fm, int maxWidth);
// Shows prefix + path shortened to maxWidth pixels (the full path as tool tip).
void ShowShortPath(QLabel *Label, const QString &path, int maxWidth, const QString &prefix = QString());

// ---- choosing directories and files -----------------------------------------------------------

// Asks for a directory starting at startDir; true with the choice (no final "/") when confirmed.
bool SelectDirectoryDlg(QWidget *parent, const QString &caption, const QString &startDir, QString *chosen);
// Asks for an existing file; true with the choice when confirmed.
bool SelectFileDlg(QWidget *parent, const QString &caption, const QString &startDir, QString *chosen);
// Asks for a file to open (save false: an existing file) or to save to (save true: the chooser
// asks before an existing file is replaced), with the name filter (Qt notation, e.g.
// "[*.xml] (*.xml);;All (*.*)") and, for saving, the suffix given to a name without one
// (e.g. "xml"). True with the choice when confirmed. The test hook answers it as a file chooser
// (directory false).
bool SelectFileFilterDlg(QWidget *parent, const QString &caption, const QString &startDir, const QString &filter,
                         bool save, const QString &defaultSuffix, QString *chosen);
// Test hook: asked instead of the dialogs (directory true for a directory chooser). Answers true
// with *chosen set to confirm, false to cancel.
using TFileDialogHook = std::function<bool(bool directory, const QString &startDir, QString *chosen)>;
void SetFileDialogHook(TFileDialogHook hook);
