#pragma once
// A compact integer entry with "-" and "+" buttons beside its value field.
#include <QString>
#include <QWidget>

class CustomSpinBox : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix)
    Q_PROPERTY(int value READ value WRITE setValue)

public:
    explicit CustomSpinBox(QWidget* parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    QString suffix() const { return m_suffix; }
    int value() const { return m_value; }

    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setSuffix(const QString& suffix);
    void setValue(int value);

Q_SIGNALS:
    void valueChanged(int value);

private:
    int m_minimum = 0;
    int m_maximum = 100;
    QString m_suffix;
    int m_value = 0;
};
