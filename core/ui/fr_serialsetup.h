// The serial settings frame: the port (a device path, picked from the devices found or typed
// by hand, e.g. a pseudo-terminal that no scan lists), baud rate, data bits, stop bits,
// parity, flow control and the line mode "receive LineCRLF". It shows and applies a
// TSerialSettings record (the positions of the name tables are the record's ordinals), or a
// QSerialPort, whose line mode is kept in its dynamic property "RcvLineCRLF".
#pragma once

#include "core/gen_datadefs.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QSerialPort;

// The name tables, position 0 first.
const QStringList &SerialBaudNames();
const QStringList &SerialStopBitNames();
const QStringList &SerialDataBitNames();
const QStringList &SerialParityNames();
const QStringList &SerialFlowNames();
// The position of text in table (compared without regard to case), or def when not found.
int SerialNameToPos(const QStringList &table, const QString &text, int def);
// The serial devices found: /dev/rfcomm*, /dev/ttyUSB*, /dev/ttyS*, /dev/ttyACM*, /dev/ttyAM*.
QStringList ScanSerialDevices();

class TComSetup_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TComSetup_Frame(QWidget *parent = nullptr);

    void InitFrame();
    // Nothing happens for nullptr.
    void ShowSerial(const TSerialSettings *serial);
    void ApplyToSerial(TSerialSettings *serial) const;
    void ShowSerial(const QSerialPort *port);
    void ApplyToSerial(QSerialPort *port) const;

    QGroupBox *Serial_GB = nullptr;
    QComboBox *ComComboBox1 = nullptr; // port, editable
    QComboBox *ComComboBox2 = nullptr; // baud rate
    QComboBox *ComComboBox3 = nullptr; // data bits
    QComboBox *ComComboBox4 = nullptr; // stop bits
    QComboBox *ComComboBox5 = nullptr; // parity
    QComboBox *ComComboBox6 = nullptr; // flow control
    QCheckBox *LineCrLf_CB = nullptr;
};
