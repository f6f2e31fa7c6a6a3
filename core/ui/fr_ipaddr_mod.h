// The IP-address and port frame: an IPv4 address typed as four number fields and a port as a
// fifth. "." in an octet field moves to the next field, Left at the start and Right at the end
// move to the previous or next one (wrapping). The port field keeps only digits, at most
// 65535, and an emptied port field shows "0" selected.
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
    bool m_inPortChange = false;
};
