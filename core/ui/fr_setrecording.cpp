/*
 * Builds a settings page from plain Qt widgets and converts between a TRecordingProps record and
 * the states of those widgets. The constructor creates the widgets and layouts but checks no
 * button, so SetDefaults or SetSettings has to run before the page shows a choice. SetSettings
 * writes a record into the widgets and GetSettings makes a new record from them. Nothing here
 * copies the user's edits back into Props: a caller gets them from GetSettings.
 */
#include "core/ui/fr_setrecording.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The widget starts without a parent unless args carry one. The layout that takes it later gives
// it a parent, and that parent then owns and deletes it.
template <typename W, typename... A>
W *named(const char *name, A &&...args)
{
    W *w = new W(std::forward<A>(args)...);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QSpinBox *spin(const char *name, int lo, int hi, int step = 1)
{
    auto *s = named<QSpinBox>(name);
    // A new QSpinBox holds 0, so a range that begins above 0 moves the value at once: Sec_SE and
    // Size_SE start at 1.
    s->setRange(lo, hi);
    s->setSingleStep(step);
    return s;
}

} // namespace

TRecordingSet_Frame::TRecordingSet_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RecordingSet_Frame"));
    ActRecording_CB = named<QCheckBox>("ActRecording_CB", tr("Activate"));
    Auto_CB = named<QCheckBox>("Auto_CB", tr("Auto Start"));

    Limit_GB = named<QGroupBox>("Limit_GB", tr("Limit"));
    None_RB = named<QRadioButton>("None_RB", tr("none"));
    Time_RB = named<QRadioButton>("Time_RB", tr("Time"));
    Size_RB = named<QRadioButton>("Size_RB", tr("Size"));
    Hour_Label = named<QLabel>("Hour_Label", tr("Hour"));
    Hour_SE = spin("Hour_SE", 0, 100);
    Min_Label = named<QLabel>("Min_Label", tr("Minutes"));
    Min_SE = spin("Min_SE", 0, 59);
    Sec_Label = named<QLabel>("Sec_Label", tr("Seconds"));
    // The lower bound of 1 keeps the time limit from adding up to zero.
    Sec_SE = spin("Sec_SE", 1, 59);
    // The widgets added here become children of Limit_GB. QRadioButton excludes its siblings by
    // default, so None_RB, Time_RB and Size_RB form one group without a QButtonGroup.
    auto *limit = new QGridLayout(Limit_GB);
    limit->addWidget(None_RB, 0, 0);
    limit->addWidget(Time_RB, 1, 0);
    limit->addWidget(Size_RB, 2, 0);
    limit->addWidget(Hour_Label, 0, 1);
    limit->addWidget(Hour_SE, 1, 1);
    limit->addWidget(Min_Label, 0, 2);
    limit->addWidget(Min_SE, 1, 2);
    limit->addWidget(Sec_Label, 0, 3);
    limit->addWidget(Sec_SE, 1, 3);

    Size_GB = named<QGroupBox>("Size_GB", tr("Size"));
    Size_Label = named<QLabel>("Size_Label", tr("MByte"));
    Size_SE = spin("Size_SE", 1, 1000000, 10);
    auto *size = new QHBoxLayout(Size_GB);
    size->addWidget(Size_SE);
    size->addWidget(Size_Label);

    Options_GB = named<QGroupBox>("Options_GB", tr("Options"));
    In_CB = named<QCheckBox>("In_CB", tr("In"));
    Out_CB = named<QCheckBox>("Out_CB", tr("Out"));
    Head_CB = named<QCheckBox>("Head_CB", tr("Header"));
    auto *opts = new QHBoxLayout(Options_GB);
    opts->addWidget(In_CB);
    opts->addWidget(Out_CB);
    opts->addWidget(Head_CB);

    // Its own parent keeps the two data buttons apart from the limit buttons.
    Format_Panel = named<QWidget>("Format_Panel");
    Raw_RB = named<QRadioButton>("Raw_RB", tr("Raw Data"));
    Hex_RB = named<QRadioButton>("Hex_RB", tr("Hex Data"));
    auto *fmt = new QHBoxLayout(Format_Panel);
    fmt->setContentsMargins(0, 0, 0, 0);
    fmt->addWidget(Raw_RB);
    fmt->addWidget(Hex_RB);

    auto *top = new QHBoxLayout;
    top->addWidget(ActRecording_CB);
    top->addWidget(Auto_CB);
    top->addStretch();
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(Limit_GB);
    main->addWidget(Size_GB);
    main->addWidget(Options_GB);
    main->addWidget(Format_Panel);
    main->addStretch();
}

void TRecordingSet_Frame::SetDefaults()
{
    Props = TRecordingProps();
    Props.Active = false;
    Props.Auto = false;
    Props.Limit = rlNone;
    Props.Hour = 0;
    Props.Min = 0;
    Props.Sec = 30;
    Props.Size = 100;
    Props.In = true;
    Props.Out = false;
    Props.Header = false;
    Props.Raw = true;
    SetSettings(Props);
}

// Shows the record but does not store it in Props. The spin boxes clamp what is outside their
// range, so Sec 0 is read back as 1 and Size 2000000 as 1000000.
void TRecordingSet_Frame::SetSettings(const TRecordingProps &settings)
{
    ActRecording_CB->setChecked(settings.Active);
    Auto_CB->setChecked(settings.Auto);
    switch (settings.Limit) {
    case rlNone: None_RB->setChecked(true); break;
    case rlTime: Time_RB->setChecked(true); break;
    case rlSize: Size_RB->setChecked(true); break;
    default: break; // an unknown limit leaves the buttons as they are
    }
    Hour_SE->setValue(settings.Hour);
    Min_SE->setValue(settings.Min);
    Sec_SE->setValue(settings.Sec);
    Size_SE->setValue(settings.Size);
    In_CB->setChecked(settings.In);
    Out_CB->setChecked(settings.Out);
    Head_CB->setChecked(settings.Header);
    if (settings.Raw)
        Raw_RB->setChecked(true);
    else
        Hex_RB->setChecked(true);
}

TRecordingProps TRecordingSet_Frame::GetSettings() const
{
    TRecordingProps p;
    p.Active = ActRecording_CB->isChecked();
    p.Auto = Auto_CB->isChecked();
    // None_RB is not asked: with no button checked, as on a page that was never filled, the result
    // is also rlNone.
    p.Limit = Time_RB->isChecked() ? rlTime : Size_RB->isChecked() ? rlSize : rlNone;
    p.Hour = Hour_SE->value();
    p.Min = Min_SE->value();
    p.Sec = Sec_SE->value();
    p.Size = Size_SE->value();
    p.In = In_CB->isChecked();
    p.Out = Out_CB->isChecked();
    p.Header = Head_CB->isChecked();
    // With neither format button checked this gives false, the same as for Hex_RB.
    p.Raw = Raw_RB->isChecked();
    return p;
}
