// The refusal of a program start, one routine for every GUI program of the suite (server,
// client, message library editor, both setup programs): a second instance, no free instance
// number, an invalid one, a general error at start.
//
// ShowStartupRefusal always writes the text on standard error (a CR LF in it as a line feed,
// flushed at once), then shows it in the suite's message box under Caption only where a user
// can answer the box (MessageBoxAnswerable): a Qt Widgets application on a platform other than
// "offscreen" and "minimal" that has a screen. Without one nothing waits for an answer, so a
// refused start under a test or a headless session ends by itself. The routine returns; the
// caller then ends the program with its non-zero exit code (1). Texts are shown as they are
// given. GUI thread, after the application object exists (without one it only prints).
#pragma once

#include <QString>

// Prints Text on standard error and, where a user can answer it, shows it in the message box.
void ShowStartupRefusal(const QString &Text, const QString &Caption);

// True where a message box can be seen and answered: a Qt Widgets application object exists,
// its platform is neither "offscreen" nor "minimal", and it has at least one screen.
bool MessageBoxAnswerable();
