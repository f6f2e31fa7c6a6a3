// The processor bar embedded in every place that uses one data processor (single-message,
// AYT and IPC pages, the HTTP frame, the automatic-response entry and rule dialogs): it shows
// the chosen processor, chooses another one from the list (TPreProcSet_Form), edits the
// parameters of this use (TProcParams_Form), starts and stops the processor (loads and unloads
// its library, a copy in WorkDir when set), opens the processor's own dialog, and passes data
// through the running processor (ProcessData).
//
// The embedding page fills Processor, InitParams, ProcessParams and WorkDir from its processor
// assignment and OwnerForm with the main window, and sets OnParamsChanged / OnProcessorChanged.
// Processor points into PreProcList (not owned); when the list screens delete that processor
// the bar stops and lets go of it first (OnProcessorChanged runs). The page stops the bar when
// its sending stops and before it frees it. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class TLedLabel;

class TPreProcessor_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TPreProcessor_Frame(QWidget *parent = nullptr);
    ~TPreProcessor_Frame() override;

    QWidget *Panel1 = nullptr;
    QLabel *Proc_Panel = nullptr;
    TLedLabel *Proc_Led = nullptr;
    QToolButton *Start_TB = nullptr;
    QToolButton *Add_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QToolButton *Dialog_TB = nullptr;
    QToolButton *Setup_TB = nullptr;

    std::function<void()> OnParamsChanged;
    std::function<void()> OnProcessorChanged;
    bool StartAllowed = true;
    TLibHandle LibHandle;
    PPreProcessor Processor = nullptr;
    QString InitParams;
    QString ProcessParams;
    QString WorkDir;
    QWidget *OwnerForm = nullptr;

    void InitFrame();
    void SetStartAllowed(bool Allowed);
    // Mode 1: no start and dialog buttons (the rule dialog).
    void SetButtonLayout(qint32 Mode);
    void UpdateView();
    void SetProcessorActive(bool Active);
    bool IsProcessorLoaded() const;
    // Output := Data, or the running processor's output when it answers 0.
    void ProcessData(QByteArray &Output, const QByteArray &Data);
    void ShowDialog();
    void StopProcessor() { SetProcessorActive(false); }

    void Setup_TBClick();
    void Add_TBClick();
    void Del_TBClick();

private:
    void setPanelColour(quint32 bgr);
    void processorDeleting(PPreProcessor Proc);

    qint32 m_hookKey = 0;
};
