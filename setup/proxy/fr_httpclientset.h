// The HTTP client frame of one proxy entry: the URL an HTTP receiver polls with GET or an
// HTTP sender posts to, the post headers, the method and the polling period. The frame keeps
// its own THttpClientConfig; the owner copies it in (SetConfig) and out (GetConfig, then
// Config). The settings frame decides visibility and which method is offered.
//
// "test URL" fetches the URL once on a THttpGetThread (5000 ms I/O time-out) and shows the
// answer in a message box; the GUI thread never waits for the network: a timer collects the
// finished thread, and the button stays disabled meanwhile. Freeing the frame ends a running
// test and waits for its thread.
#pragma once

#include "setup/proxy/datadefs.h"

#include <QWidget>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;
class THttpGetThread;
struct THttpGetResult;

namespace proxysetup {

class THttpClientSet_Frame : public QWidget {
    Q_OBJECT
public:
    explicit THttpClientSet_Frame(QWidget *parent = nullptr);
    ~THttpClientSet_Frame() override;

    void Clear();
    void SetConfig(const THttpClientConfig &config);
    void ShowConfig();
    void GetConfig();
    void ArrangeLayout();

    // The text of the answer box for a finished test.
    static QString FormatUrlTestAnswer(const THttpGetResult &result);
    bool UrlTestRunning() const { return m_test != nullptr; }

    THttpClientConfig Config;

    static constexpr int UrlTestTimeoutMs = 5000;
    static constexpr int PostHeight = 340;
    static constexpr int GetHeight = 120;

    QGroupBox *Url_GB = nullptr;
    QPlainTextEdit *Url_Memo = nullptr;
    QToolButton *TestUrl_TB = nullptr;
    QGroupBox *Post_GB = nullptr;
    QLineEdit *UserAgent_Edit = nullptr;
    QLineEdit *MimeType_Edit = nullptr;
    QPlainTextEdit *Header_Memo = nullptr;
    QGroupBox *Options_GB = nullptr;
    QRadioButton *Get_RB = nullptr;
    QRadioButton *Post_RB = nullptr;
    QWidget *Freq_Panel = nullptr;
    QSpinBox *GetFreq_SE = nullptr;

    void Url_MemoChange();
    void GetFreq_SEChange();
    void TestUrl_TBClick();

private:
    void collectTest();
    std::unique_ptr<THttpGetThread> m_test;
    QTimer *m_testTimer = nullptr;
    bool m_showing = false;
};

} // namespace proxysetup
