// TMsgDlg: the suite's modal message and question dialog, built at run time. An icon by
// dialog type, the message, the window caption and one to three buttons with the caller's
// captions, 120 x 35 pixels each, 20 pixels apart and centred; one of them takes the focus
// when the dialog is shown. The dialog stays on top. The message wraps within two thirds of
// the screen's width (long words break anywhere) and scrolls when it is taller than two
// thirds of the screen, so the dialog always fits on the screen.
//
// Results: button 1 answers 1, button 2 answers 2, button 3 answers 3. Closing the window
// without a button answers 2 in a one- or two-button dialog and 3 (the Cancel role) in a
// three-button dialog. Keyboard: Return presses the focused button, else the OK-role button
// (button 1, or button 2 of three); Escape presses the Cancel-role button (the last one).
//
// Usage: TMsgDlg d(...); int answer = d.ShowModal();  (or bind FormShow to Dlg's show event,
// Dlg->exec() and read Dlg->result() by hand). Tests set an answer hook, which is asked instead
// of running the modal loop.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

class QDialog;
class QLabel;
class QObject;
class QPushButton;

enum TMsgDlgType : qint32 { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

class TMsgDlg {
public:
    static constexpr int ButtonWidth = 120;
    static constexpr int ButtonHeight = 35;
    static constexpr int ButtonGap = 20;

    // Builds the dialog without showing it. A glyph value of -1 hides that button's symbol.
    TMsgDlg(TMsgDlgType DlgType, const QString &Caption, const QString &Msg, const QString &Btn1Caption,
            const QString &Btn2Caption, const QString &Btn3Caption, qint32 DefaultBtn, qint32 Glyph1, qint32 Glyph2,
            qint32 Glyph3);
    ~TMsgDlg();
    TMsgDlg(const TMsgDlg &) = delete;
    TMsgDlg &operator=(const TMsgDlg &) = delete;

    qint32 DefaultBtn = 0;
    QPushButton *Btn1 = nullptr;
    QPushButton *Btn2 = nullptr;
    QPushButton *Btn3 = nullptr;
    QDialog *Dlg = nullptr;

    int ButtonCount() const { return m_count; }
    TMsgDlgType DlgType() const { return m_type; }
    QString MessageText() const;
    QPushButton *Button(int k) const;
    // The result of closing the window without a button.
    int CloseResult() const;

    // Show handler: focuses button DefaultBtn (1..3) when it exists.
    void FormShow(QObject *Sender);
    // Binds FormShow to the dialog's show event.
    void BindFormShow();
    // Binds FormShow, runs the dialog modally (or asks the answer hook) and returns the result.
    int ShowModal();

    // Test hook: when set, ShowModal asks it instead of running the modal loop. It gets the
    // built dialog and returns the number of the button to press (1..3); any other number
    // closes the window without a button.
    using TAnswerHook = std::function<int(TMsgDlg &)>;
    static void SetAnswerHook(TAnswerHook hook);
    static bool HasAnswerHook();

private:
    int m_count = 1;
    TMsgDlgType m_type = mtCustom;
    QLabel *m_text = nullptr;
    QObject *m_showFilter = nullptr;
    QString m_message; // the message as given (the label may hold break opportunities)
};
