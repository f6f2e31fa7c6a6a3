// The IP-address and port frame: an IPv4 address typed as four number fields and a port as a
// fifth. "." in an octet field moves to the next field, Left at the start and Right at the end
// move to the previous or next one (wrapping). The port field keeps only digits, at most
// 65535, and an emptied port field shows "0" selected.
//
// The fields show only dotted-quad IPv4 addresses (four numbers 0..255). Any other text given
// to SetIpAddr (a host name, "192.168.1", an empty text) is kept as it is: the fields show the
// numbers it holds, the frame's tool tip names the kept text, and GetIpAddr answers it
// unchanged until the fields are edited. Once edited, GetIpAddr answers what the fields show,
// also when that is no address (an empty or out-of-range field): a caller never gets an
// address the user no longer sees. InvalidField names the field that is no octet, MarkField
// shows it (red, focused, selected) until it is edited again.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

// True for a non-empty text of decimal digits only.
bool IsDigitStr(const QString &s);
// The text with every character but the decimal digits removed.
QString DigitsOnly(const QString &s);

class TMod_IpAddr_Port_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TMod_IpAddr_Port_Frame(QWidget *parent = nullptr);

    void InitFrame() {}
    void SetIpAddr(const QString &addr);
    QString GetIpAddr() const;
    // The first octet field (0..3) whose text is no number 0..255, -1 when all four are.
    int InvalidField() const;
    // Marks octet field i as wrong (red, focused, its text selected) until it is edited.
    void MarkField(int i);
    bool FieldMarked(int i) const;
    // True when the fields show an address (what GetIpAddr then answers once they are edited).
    bool FieldsHoldAddress() const;
    // True while GetIpAddr answers the text last set because the fields cannot show it (until
    // they are edited).
    bool KeepsUnshownText() const;
    void SetPort(qint32 port);
    qint32 GetPort() const;
    void SetIpEnabled(bool enabled);
    void SetPortEnabled(bool enabled);
    void SetEditsEnabled(bool enabled);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Ip1_Edit = nullptr;
    QLineEdit *Ip2_Edit = nullptr;
    QLineEdit *Ip3_Edit = nullptr;
    QLineEdit *Ip4_Edit = nullptr;
    QLineEdit *Port_Edit = nullptr;

    void Port_EditChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *octet(int i) const;
    int octetIndex(QObject *o) const;
    static void setEditEnabled(QLineEdit *e, bool enabled);
    void showKeptState();
    bool m_inPortChange = false;
    QString m_setAddr;      // the text last given to SetIpAddr
    bool m_setShown = true; // that text is a dotted quad the fields show as it is
    bool m_edited = false;  // an octet field was edited since
};
