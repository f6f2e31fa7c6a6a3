// The recording settings frame of the settings dialog.
#pragma once

#include "core/gen_datadefs.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

class TRecordingSet_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TRecordingSet_Frame(QWidget *parent = nullptr);

    // Active off, Auto off, no limit, 0 h 0 min 30 s, 100 MByte, In on, Out off, Header off,
    // raw data; shown at once.
    void SetDefaults();
    void SetSettings(const TRecordingProps &settings);
    TRecordingProps GetSettings() const;

    TRecordingProps Props;

    QCheckBox *ActRecording_CB;
    QCheckBox *Auto_CB;
    QGroupBox *Limit_GB;
    QRadioButton *None_RB;
    QRadioButton *Time_RB;
    QRadioButton *Size_RB;
    QLabel *Hour_Label;
    QSpinBox *Hour_SE;
    QLabel *Min_Label;
    QSpinBox *Min_SE;
    QLabel *Sec_Label;
    QSpinBox *Sec_SE;
    QGroupBox *Size_GB;
    QLabel *Size_Label;
    QSpinBox *Size_SE;
    QGroupBox *Options_GB;
    QCheckBox *In_CB;
    QCheckBox *Out_CB;
    QCheckBox *Head_CB;
    QWidget *Format_Panel;
    QRadioButton *Raw_RB;
    QRadioButton *Hex_RB;
};
