/*
 * Shows serial port settings in six combo boxes and a check box, and reads them back. The name
 * tables link the two sides: a setting is stored as its position in a table, ShowSerial turns that
 * position into a name, and ApplyToSerial searches the name to get the position again. InitFrame
 * must fill the lists before ShowSerial, or the fixed lists have no entry to select. The
 * QSerialPort overloads take the same way through a temporary TSerialSettings.
 */
#include "core/ui/fr_serialsetup.h"

#include "core/gen_listfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSerialPort>
#include <QVBoxLayout>

#include <utility>

// The position is cast to TBaudRate, so the order must stay that of the enum: "9600" is at
// position 13 and is stored as 13. An entry inserted in the middle would shift the meaning of the
// stored values after it.
const QStringList &SerialBaudNames()
{
    static const QStringList t = {QStringLiteral("0"),       QStringLiteral("50"),      QStringLiteral("75"),
                                  QStringLiteral("110"),     QStringLiteral("134"),     QStringLiteral("150"),
                                  QStringLiteral("200"),     QStringLiteral("300"),     QStringLiteral("600"),
                                  QStringLiteral("1200"),    QStringLiteral("1800"),    QStringLiteral("2400"),
                                  QStringLiteral("4800"),    QStringLiteral("9600"),    QStringLiteral("19200"),
                                  QStringLiteral("38400"),   QStringLiteral("57600"),   QStringLiteral("115200"),
                                  QStringLiteral("230400"),  QStringLiteral("460800"),  QStringLiteral("500000"),
                                  QStringLiteral("576000"),  QStringLiteral("921600"),  QStringLiteral("1000000"),
                                  QStringLiteral("1152000"), QStringLiteral("1500000"), QStringLiteral("2000000"),
                                  QStringLiteral("2500000"), QStringLiteral("3000000"), QStringLiteral("3500000"),
                                  QStringLiteral("4000000")};
    return t;
}

// The position is not the number of bits: 1 stands for "1.5" and 2 for "2".
const QStringList &SerialStopBitNames()
{
    static const QStringList t = {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
    return t;
}

// Runs downwards, so position 0, the fallback of ApplyToSerial, is the usual 8 bits.
const QStringList &SerialDataBitNames()
{
    static const QStringList t = {QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6"), QStringLiteral("5")};
    return t;
}

const QStringList &SerialParityNames()
{
    static const QStringList t = {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                                  QStringLiteral("Mark"), QStringLiteral("Space")};
    return t;
}

const QStringList &SerialFlowNames()
{
    static const QStringList t = {QStringLiteral("None"), QStringLiteral("XON/XOFF"), QStringLiteral("Hardware")};
    return t;
}

// Compares whole texts without regard to case and returns the first match. An empty or unknown
// text gives def, so the caller decides what an unselected box means.
int SerialNameToPos(const QStringList &table, const QString &text, int def)
{
    for (int i = 0; i < table.size(); ++i)
        if (table.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return def;
}

// Lists the device nodes whose names fit the patterns, as full paths. The order is by text, so
// "ttyS10" comes before "ttyS2". Without any match the list is empty.
QStringList ScanSerialDevices()
{
    const QDir dev(QStringLiteral("/dev"));
    const QStringList names =
        dev.entryList({QStringLiteral("rfcomm*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyS*"),
                       QStringLiteral("ttyACM*"), QStringLiteral("ttyAM*")},
                      QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QStringList out;
    for (const QString &n : names)
        out << QStringLiteral("/dev/") + n;
    return out;
}

namespace {

// A position outside the table gives an empty string instead of an access out of range.
QString nameAt(const QStringList &table, int pos)
{
    return pos >= 0 && pos < table.size() ? table.at(pos) : QString();
}

void showName(QComboBox *box, const QStringList &table, int pos)
{
    const QString name = nameAt(table, pos);
    const int i = box->findText(name, Qt::MatchFixedString);
    // A position outside the table clears the selection, so the box does not go on showing an
    // earlier value. Baud position 40 shows nothing, and ApplyToSerial would then read it back as
    // br9600.
    box->setCurrentIndex(name.isEmpty() ? -1 : i);
}

} // namespace

TComSetup_Frame::TComSetup_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ComSetup_Frame"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    Serial_GB = new QGroupBox(QStringLiteral("Serial- Settings "), this);
    Serial_GB->setObjectName(QStringLiteral("Serial_GB"));
    QFont bold = Serial_GB->font();
    bold.setBold(true);
    Serial_GB->setFont(bold);
    Serial_GB->setMinimumSize(391, 239);
    auto *grid = new QGridLayout(Serial_GB);
    grid->setVerticalSpacing(6);
    const QStringList labels = {QStringLiteral("Port"),      QStringLiteral("Baud rate"),
                                QStringLiteral("Data bits"), QStringLiteral("Stop bits"),
                                QStringLiteral("Parity"),    QStringLiteral("Flow control")};
    // Only the group's caption is bold: its controls name the normal weight explicitly, or
    // they would take the group's bold font.
    QFont normal = font();
    normal.setBold(false);
    // Holds the addresses of the member pointers, so the loop can both create the boxes and store
    // them in their fields. The order must match labels and the lists in InitFrame.
    QComboBox **boxes[6] = {&ComComboBox1, &ComComboBox2, &ComComboBox3, &ComComboBox4, &ComComboBox5, &ComComboBox6};
    for (int i = 0; i < 6; ++i) {
        auto *l = new QLabel(labels.at(i), Serial_GB);
        l->setFont(normal);
        auto *b = new QComboBox(Serial_GB);
        b->setObjectName(QStringLiteral("ComComboBox%1").arg(i + 1));
        b->setFont(normal);
        b->setFixedHeight(26);
        // The port box alone accepts typed text. NoInsert keeps Enter from adding that text to the
        // list of scanned devices.
        if (i == 0) {
            b->setEditable(true);
            b->setInsertPolicy(QComboBox::NoInsert);
            b->setFixedWidth(300);
        } else {
            b->setFixedWidth(152);
        }
        *boxes[i] = b;
        grid->addWidget(l, i, 0);
        grid->addWidget(b, i, 1, Qt::AlignLeft);
    }
    LineCrLf_CB = new QCheckBox(QStringLiteral("receive LineCRLF"), Serial_GB);
    LineCrLf_CB->setObjectName(QStringLiteral("LineCrLf_CB"));
    LineCrLf_CB->setFont(normal);
    grid->addWidget(LineCrLf_CB, 6, 1);
    main->addWidget(Serial_GB);
}

// Scans the devices anew on each call and drops the earlier contents. Filling an empty box makes
// its first item current, so the baud box shows "0" until ShowSerial selects the real values.
void TComSetup_Frame::InitFrame()
{
    const std::pair<QComboBox *, QStringList> lists[] = {
        {ComComboBox1, ScanSerialDevices()},  {ComComboBox2, SerialBaudNames()},   {ComComboBox3, SerialDataBitNames()},
        {ComComboBox4, SerialStopBitNames()}, {ComComboBox5, SerialParityNames()}, {ComComboBox6, SerialFlowNames()},
    };
    for (const auto &[box, items] : lists) {
        box->clear();
        box->addItems(items);
    }
    LineCrLf_CB->setChecked(false);
}

// A null record leaves the controls unchanged.
void TComSetup_Frame::ShowSerial(const TSerialSettings *serial)
{
    if (!serial)
        return;
    // In an editable box setCurrentText replaces the edit text, so a device missing from the
    // scanned list is still shown.
    ComComboBox1->setCurrentText(serial->Device);
    showName(ComComboBox2, SerialBaudNames(), serial->BaudRate);
    showName(ComComboBox3, SerialDataBitNames(), serial->DataBits);
    showName(ComComboBox4, SerialStopBitNames(), serial->StopBits);
    showName(ComComboBox5, SerialParityNames(), serial->Parity);
    showName(ComComboBox6, SerialFlowNames(), serial->FlowCtrl);
    LineCrLf_CB->setChecked(serial->LineCrLf);
}

// A null record is ignored. The baud rate falls back to br9600 because its position 0 is the rate
// "0"; the other tables fall back to position 0, which gives 8 data bits, 1 stop bit, no parity
// and no flow control.
void TComSetup_Frame::ApplyToSerial(TSerialSettings *serial) const
{
    if (!serial)
        return;
    // Free text: a device path that no scan found is taken as typed.
    serial->Device = ComComboBox1->currentText();
    serial->BaudRate = static_cast<TBaudRate>(SerialNameToPos(SerialBaudNames(), ComComboBox2->currentText(), br9600));
    serial->DataBits = static_cast<TDataBits>(SerialNameToPos(SerialDataBitNames(), ComComboBox3->currentText(), 0));
    serial->StopBits = static_cast<TStopBits>(SerialNameToPos(SerialStopBitNames(), ComComboBox4->currentText(), 0));
    serial->Parity = static_cast<TParity>(SerialNameToPos(SerialParityNames(), ComComboBox5->currentText(), 0));
    serial->FlowCtrl = static_cast<TFlowControl>(SerialNameToPos(SerialFlowNames(), ComComboBox6->currentText(), 0));
    serial->LineCrLf = LineCrLf_CB->isChecked();
}

void TComSetup_Frame::ShowSerial(const QSerialPort *port)
{
    if (!port)
        return;
    TSerialSettings s;
    // The port's device as the settings record holds it (a full path).
    GetSerialSettings(s, port);
    // QSerialPort has no such setting, so the flag travels with the port as a dynamic property. A
    // port that never got it answers an invalid value, which reads as false.
    s.LineCrLf = port->property("RcvLineCRLF").toBool();
    ShowSerial(&s);
}

// Collects the controls in a temporary record, so the fallbacks of the record overload hold for a
// port too. A null port is ignored.
void TComSetup_Frame::ApplyToSerial(QSerialPort *port) const
{
    if (!port)
        return;
    TSerialSettings s;
    ApplyToSerial(&s);
    ApplySerialSettings(s, port);
    // The name must be the one ShowSerial reads, or the flag would be lost between the two calls.
    port->setProperty("RcvLineCRLF", s.LineCrLf);
}
