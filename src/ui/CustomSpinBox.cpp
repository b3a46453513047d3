/*
 * Shows a number field between a minus and a plus button. Clicks and the repeat timers change the
 * value by one, while arrow keys and wheel turns, caught by an event filter on the children, go
 * through stepBy(). All of them end in setValue(), which checks the range, rewrites the text,
 * emits valueChanged and refreshes the buttons. m_value is the last accepted number; the text may
 * differ from it during typing, until slotEditingFinished() takes it over or puts the old number
 * back.
 */
#include "ui/CustomSpinBox.h"

#include "ui/CustomLineEdit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {
const int kRepeatIntervalMs = 200;
}

CustomSpinBox::CustomSpinBox(QWidget* parent) : QWidget(parent)
{
    m_increaseTimer = new QTimer(this);
    m_decreaseTimer = new QTimer(this);
    m_valueEdit = new CustomLineEdit(this);
    // Creates the layout, the buttons and the plain field whose properties are copied below, so it
    // must run first.
    setupForm();

    // The form's own field gives way to the touch-aware one.
    m_valueEdit->setObjectName(m_currentValue->objectName());
    m_valueEdit->setMinimumSize(m_currentValue->minimumSize());
    m_valueEdit->setStyleSheet(m_currentValue->styleSheet());
    m_valueEdit->setAlignment(m_currentValue->alignment());
    m_valueEdit->setText(m_currentValue->text());
    m_valueEdit->setSizePolicy(m_currentValue->sizePolicy());
    // The row is minus, old field, plus. Inserting at 1 pushes the old field to 2, and its removal
    // leaves the new one between the buttons.
    m_horizontalLayout->insertWidget(1, m_valueEdit);
    m_horizontalLayout->removeWidget(m_currentValue);
    m_currentValue->close();
    delete m_currentValue;
    m_currentValue = nullptr;

    // One to seven digits, so 0 to 9999999 and no sign. It is not installed on the field;
    // isTextAllowed() asks it.
    m_validator = new QRegularExpressionValidator(
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]\\d{0,6}"))), this);
    m_increaseTimer->setInterval(kRepeatIntervalMs);
    m_decreaseTimer->setInterval(kRepeatIntervalMs);

    connect(m_increasePB, &QPushButton::clicked, this, &CustomSpinBox::slotIncreaseValue);
    connect(m_increasePB, &QPushButton::pressed, this, &CustomSpinBox::slotIncreaseValueWithTimer);
    connect(m_increasePB, &QPushButton::released, this, &CustomSpinBox::slotStopIncreaseTimer);
    connect(m_decreasePB, &QPushButton::clicked, this, &CustomSpinBox::slotDecreaseValue);
    connect(m_decreasePB, &QPushButton::pressed, this, &CustomSpinBox::slotDecreaseValueWithTimer);
    connect(m_decreasePB, &QPushButton::released, this, &CustomSpinBox::slotStopDecreaseTimer);
    connect(m_valueEdit, &QLineEdit::editingFinished, this, &CustomSpinBox::slotEditingFinished);
    // Connected after the validator exists, which the slot needs, and after the first setText(),
    // which therefore reaches no slot.
    connect(m_valueEdit, &QLineEdit::textChanged, this, &CustomSpinBox::slotTextChanged);
    connect(m_increaseTimer, &QTimer::timeout, this, &CustomSpinBox::slotIncreaseValue);
    connect(m_decreaseTimer, &QTimer::timeout, this, &CustomSpinBox::slotDecreaseValue);

    // The field and the buttons take the focus; their keys and wheel turns
    // come here first.
    for (QWidget* part : {static_cast<QWidget*>(m_valueEdit), static_cast<QWidget*>(m_decreasePB),
                          static_cast<QWidget*>(m_increasePB)})
        part->installEventFilter(this);
}

bool CustomSpinBox::hasFocusWithin() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void CustomSpinBox::stepBy(int steps)
{
    if (steps == 0 || !isEnabled())
        return;
    // A number typed but not yet taken is where the step starts.
    if (m_valueEdit->text() != QString::number(m_value))
        slotEditingFinished();
    // Up to the end of the range and no further; a value outside the range
    // (kept by a narrowed range) does not step towards the far end.
    const long long wanted = static_cast<long long>(m_value) + steps;
    // With a range of 0 to 100 and a value of 98, five steps up want 103 and get 100. The sum is
    // made in long long so that it cannot overflow near the ends of int.
    const long long bounded = steps > 0 ? std::min<long long>(wanted, m_maximum) : std::max<long long>(wanted, m_minimum);
    // With a value of 80 and a maximum since lowered to 50, a step up is bounded to 50, which is
    // not above 80, so nothing changes.
    if (steps > 0 ? bounded <= m_value : bounded >= m_value)
        return;
    setValue(static_cast<int>(bounded));
}

bool CustomSpinBox::stepByWheel(QWheelEvent* event)
{
    if (!hasFocusWithin())
        return false;
    const QPoint angle = event->angleDelta();
    // The larger axis counts, in eighths of a degree; 120 is one usual wheel notch. Fine-grained
    // turns add up: three events of 50 make 150, which gives one step and leaves 30 for the next
    // event.
    m_wheelEighths += std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x();
    const int steps = m_wheelEighths / 120;
    m_wheelEighths -= steps * 120;
    stepBy(event->inverted() ? -steps : steps);
    // Accepted even when no step results, so a focused box does not let the turn scroll its
    // surroundings.
    event->accept();
    return true;
}

bool CustomSpinBox::stepByKey(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)
        return false;
    stepBy(event->key() == Qt::Key_Up ? 1 : -1);
    event->accept();
    return true;
}

// True keeps the event from the child. False lets it through, so digits still reach the field and
// a wheel turn without focus goes on to the parents.
bool CustomSpinBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel)
        return stepByWheel(static_cast<QWheelEvent*>(event));
    if (event->type() == QEvent::KeyPress)
        return stepByKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void CustomSpinBox::wheelEvent(QWheelEvent* event)
{
    if (!stepByWheel(event))
        event->ignore();
}

void CustomSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (!stepByKey(event))
        QWidget::keyPressEvent(event);
}

void CustomSpinBox::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CustomSpinbox"));
    resize(135, 30);
    setMaximumSize(16777215, 16777215);
    // The # rules match object names; the field that replaces currentValue takes over its name and
    // so keeps this look.
    setStyleSheet(QStringLiteral("#currentValue { font-size: 16px; background-color: #FFF; }\n"
                                 "QPushButton { border: none; background-color: #0096D6; color: #FFF;"
                                 " font-size: 16px; border-image: none; }\n"
                                 "QPushButton:hover { background-color: #006699; }\n"
                                 "QPushButton:pressed { background-color: #004F75; }\n"
                                 "QPushButton:disabled { background-color: #CCC; }\n"
                                 "#background { border: 1px solid #DADADA; }"));

    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("background"));
    m_background->setGeometry(QRect(0, 0, 120, 30));
    m_horizontalLayoutWidget = new QWidget(this);
    m_horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    m_horizontalLayoutWidget->setGeometry(QRect(1, 0, 128, 30));
    m_horizontalLayout = new QHBoxLayout(m_horizontalLayoutWidget);
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_horizontalLayout->setSpacing(0);
    m_horizontalLayout->setContentsMargins(0, 0, 0, 0);

    m_decreasePB = new QPushButton(m_horizontalLayoutWidget);
    m_decreasePB->setObjectName(QStringLiteral("decreasePB"));
    m_decreasePB->setFixedSize(28, 28);
    m_horizontalLayout->addWidget(m_decreasePB);

    m_currentValue = new QLineEdit(m_horizontalLayoutWidget);
    m_currentValue->setObjectName(QStringLiteral("currentValue"));
    m_currentValue->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_currentValue->setMinimumSize(65, 28);
    m_currentValue->setAlignment(Qt::AlignCenter);
    m_currentValue->setStyleSheet(
        QStringLiteral("border:1px solid #DADADA;  border-left-width:0px; "
                       "border-right-width:0px; margin-top:1px; margin-bottom:1px;"));
    m_horizontalLayout->addWidget(m_currentValue);

    m_increasePB = new QPushButton(m_horizontalLayoutWidget);
    m_increasePB->setObjectName(QStringLiteral("increasePB"));
    m_increasePB->setEnabled(true);
    m_increasePB->setFixedSize(28, 28);
    m_horizontalLayout->addWidget(m_increasePB);

    setWindowTitle(QCoreApplication::translate("CustomSpinbox", "Form"));
    m_decreasePB->setText(QCoreApplication::translate("CustomSpinbox", "-"));
    m_currentValue->setText(QCoreApplication::translate("CustomSpinbox", "0"));
    m_increasePB->setText(QCoreApplication::translate("CustomSpinbox", "+"));
}

// Does not move the value or emit anything: a value now below the minimum stays, with the minus
// button disabled.
void CustomSpinBox::setMinimum(int minimum)
{
    m_minimum = minimum;
    updateButtons();
}

void CustomSpinBox::setMaximum(int maximum)
{
    m_maximum = maximum;
    updateButtons();
}

void CustomSpinBox::setSuffix(const QString& suffix)
{
    m_suffix = suffix;
}

// Refuses a value outside the range instead of bounding it: with 0 to 100 and a value of 40, a
// typed 250 turns back into 40 and nothing is emitted. A value in range is emitted even when it
// equals the old one.
void CustomSpinBox::setValue(int value)
{
    if (value < m_minimum || value > m_maximum) {
        m_valueEdit->setText(QStringLiteral("%1").arg(m_value));
    } else {
        // Stored before the text is set, because setText() runs slotTextChanged() at once, and
        // that slot may read m_value.
        m_value = value;
        m_valueEdit->setText(QStringLiteral("%1").arg(m_value));
        Q_EMIT valueChanged(m_value);
    }
    updateButtons();
}

void CustomSpinBox::updateButtons()
{
    const bool canIncrease = m_value < m_maximum;
    m_increasePB->setEnabled(canIncrease);
    // At the end of the range a running timer would only make setValue() refuse a value on each
    // tick.
    if (!canIncrease)
        m_increaseTimer->stop();
    const bool canDecrease = m_value > m_minimum;
    m_decreasePB->setEnabled(canDecrease);
    if (!canDecrease)
        m_decreaseTimer->stop();
}

bool CustomSpinBox::isTextAllowed(const QString& text) const
{
    QString candidate = text;
    int position = 0;
    // An empty text is Intermediate, not Invalid, so the field can be cleared while typing.
    return m_validator->validate(candidate, position) != QValidator::Invalid;
}

void CustomSpinBox::slotDecreaseValue()
{
    setValue(m_value - 1);
}

void CustomSpinBox::slotIncreaseValue()
{
    setValue(m_value + 1);
}

void CustomSpinBox::slotEditingFinished()
{
    const QString text = m_valueEdit->text();
    // Seven digits at most always fit an int. Empty counts as 0, which setValue() refuses if 0 is
    // out of range; "007" is rewritten as "7".
    if (isTextAllowed(text))
        setValue(text.isEmpty() ? 0 : text.toInt());
    else
        setValue(m_value);
}

void CustomSpinBox::slotTextChanged(const QString& text)
{
    // Goes back to the last accepted number, not to the previous text: with a value of 12, typing
    // "123" and then "x" leaves "12".
    if (!isTextAllowed(text))
        m_valueEdit->setText(QStringLiteral("%1").arg(m_value));
}

void CustomSpinBox::slotDecreaseValueWithTimer()
{
    m_decreaseTimer->start();
}

void CustomSpinBox::slotIncreaseValueWithTimer()
{
    // The first tick comes after 200 ms, and the click on release adds its own step: held for 500
    // ms, the button steps at 200, at 400 and on release, three in all.
    m_increaseTimer->start();
}

void CustomSpinBox::slotStopIncreaseTimer()
{
    m_increaseTimer->stop();
}

void CustomSpinBox::slotStopDecreaseTimer()
{
    m_decreaseTimer->stop();
}

#include "moc_CustomSpinBox.cpp"
