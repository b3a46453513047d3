#pragma once
// A compact integer entry: "-" and "+" buttons that repeat every 200 ms while
// held, around a touch-aware value field that takes one to seven digits. The
// value never leaves [minimum, maximum] through the buttons or typing; an
// out-of-range setValue keeps the old value silently. The suffix is stored,
// not shown. While the focus is in it (its field or a button), the wheel and
// the Up and Down keys step the value within the range; without the focus
// it leaves the wheel to the widgets below it (a page that scrolls).
#include <QString>
#include <QWidget>

class CustomLineEdit;
class QEvent;
class QKeyEvent;
class QWheelEvent;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRegularExpressionValidator;
class QTimer;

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
    // Emits valueChanged also when the value is unchanged.
    void setValue(int value);

    // The form's parts.
    QPushButton* decreaseButton() const { return m_decreasePB; }
    QPushButton* increaseButton() const { return m_increasePB; }
    CustomLineEdit* valueEdit() const { return m_valueEdit; }
    QTimer* increaseTimer() const { return m_increaseTimer; }
    QTimer* decreaseTimer() const { return m_decreaseTimer; }

Q_SIGNALS:
    void valueChanged(int value);

public Q_SLOTS:
    void slotDecreaseValue();
    void slotIncreaseValue();
    void slotEditingFinished();
    void slotTextChanged(const QString& text);
    void slotDecreaseValueWithTimer();
    void slotIncreaseValueWithTimer();
    void slotStopIncreaseTimer();
    void slotStopDecreaseTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setupForm();
    bool hasFocusWithin() const;
    // Steps the value by whole wheel notches (120 eighths of a degree each;
    // finer wheels add up to one); false, with nothing done, without the
    // focus.
    bool stepByWheel(QWheelEvent* event);
    // Up or Down steps the value by one; false for other keys.
    bool stepByKey(QKeyEvent* event);
    void stepBy(int steps);
    void updateButtons();
    // Acceptable or intermediate for the one-to-seven-digit pattern.
    bool isTextAllowed(const QString& text) const;

    int m_wheelEighths = 0;
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 100;
    QString m_suffix;
    QTimer* m_increaseTimer = nullptr;
    QTimer* m_decreaseTimer = nullptr;
    QRegularExpressionValidator* m_validator = nullptr;
    CustomLineEdit* m_valueEdit = nullptr;

    QWidget* m_background = nullptr;
    QWidget* m_horizontalLayoutWidget = nullptr;
    QHBoxLayout* m_horizontalLayout = nullptr;
    QPushButton* m_decreasePB = nullptr;
    QLineEdit* m_currentValue = nullptr;
    QPushButton* m_increasePB = nullptr;
};
