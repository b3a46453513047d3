#include "ui/CustomSpinBox.h"

#include "ui/CustomLineEdit.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

int lastEmitted(const QSignalSpy& spy)
{
    return spy.isEmpty() ? -1 : spy.last().at(0).toInt();
}

TEST(CustomSpinBoxTest, ANewBoxShowsZeroWithBothButtonsAndMinusKeepsZeroSilently)
{
    CustomSpinBox box;
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 100);
    EXPECT_EQ(box.valueEdit()->text(), "0");
    EXPECT_STREQ(box.valueEdit()->metaObject()->className(), "CustomLineEdit");
    EXPECT_EQ(box.valueEdit()->objectName(), "currentValue");
    EXPECT_EQ(box.findChildren<QLineEdit*>().size(), 1) << "the form's own field is gone";
    EXPECT_TRUE(box.decreaseButton()->isEnabled());
    EXPECT_TRUE(box.increaseButton()->isEnabled());
    EXPECT_EQ(box.increaseTimer()->interval(), 200);
    EXPECT_EQ(box.decreaseTimer()->interval(), 200);

    QSignalSpy changed(&box, &CustomSpinBox::valueChanged);
    box.decreaseButton()->click();
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(box.decreaseButton()->isEnabled());
    EXPECT_EQ(box.valueEdit()->text(), "0");
}

TEST(CustomSpinBoxTest, TheRangeDisablesItsButtonsWithoutClampingTheValue)
{
    CustomSpinBox box;
    QSignalSpy changed(&box, &CustomSpinBox::valueChanged);
    box.setValue(100);
    EXPECT_FALSE(box.increaseButton()->isEnabled());
    EXPECT_TRUE(box.decreaseButton()->isEnabled());
    box.setMaximum(50);
    EXPECT_EQ(box.value(), 100);
    EXPECT_FALSE(box.increaseButton()->isEnabled());

    // Out of range: kept, shown again, nothing emitted. The same value again
    // is emitted.
    changed.clear();
    box.setMaximum(100);
    box.setValue(101);
    box.setValue(-1);
    EXPECT_EQ(box.value(), 100);
    EXPECT_EQ(box.valueEdit()->text(), "100");
    EXPECT_EQ(changed.count(), 0);
    box.setValue(100);
    EXPECT_EQ(changed.count(), 1);

    // Properties reach the same state.
    box.setProperty("minimum", 10);
    box.setProperty("value", 10);
    box.setProperty("suffix", QStringLiteral(" ms"));
    EXPECT_EQ(box.value(), 10);
    EXPECT_FALSE(box.decreaseButton()->isEnabled());
    EXPECT_EQ(box.property("suffix").toString(), " ms");
    EXPECT_EQ(box.valueEdit()->text(), "10") << "the suffix is not shown";
}

TEST(CustomSpinBoxTest, TypingTakesOneToSevenDigitsAndAnEmptyFieldGivesZero)
{
    CustomSpinBox box;
    box.setMaximum(10000000);
    box.setValue(42);
    QSignalSpy changed(&box, &CustomSpinBox::valueChanged);

    box.valueEdit()->setText(QStringLiteral("12345678"));
    EXPECT_EQ(box.valueEdit()->text(), "42") << "refused at once";
    box.valueEdit()->setText(QStringLiteral("4a"));
    EXPECT_EQ(box.valueEdit()->text(), "42");
    EXPECT_EQ(changed.count(), 0);

    box.valueEdit()->setText(QStringLiteral("1234567"));
    Q_EMIT box.valueEdit()->editingFinished();
    EXPECT_EQ(box.value(), 1234567);
    EXPECT_EQ(lastEmitted(changed), 1234567);

    box.valueEdit()->clear();
    Q_EMIT box.valueEdit()->editingFinished();
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.valueEdit()->text(), "0");
    EXPECT_EQ(lastEmitted(changed), 0);
}

TEST(CustomSpinBoxTest, HoldingPlusStepsEveryTimerPeriodAndTheReleaseClickAddsOne)
{
    CustomSpinBox box;
    QSignalSpy changed(&box, &CustomSpinBox::valueChanged);
    Q_EMIT box.increaseButton()->pressed();
    ASSERT_TRUE(box.increaseTimer()->isActive());
    for (int period = 0; period < 5; ++period)
        box.slotIncreaseValue(); // one period of the increase timer
    Q_EMIT box.increaseButton()->released();
    EXPECT_FALSE(box.increaseTimer()->isActive());
    Q_EMIT box.increaseButton()->clicked();
    EXPECT_EQ(box.value(), 6);
    EXPECT_EQ(changed.count(), 6);

    // A real short tap steps exactly once.
    box.increaseButton()->click();
    EXPECT_EQ(box.value(), 7);
    EXPECT_FALSE(box.increaseTimer()->isActive());
}

TEST(CustomSpinBoxTest, ReachingAnEndStopsItsRepeatTimer)
{
    CustomSpinBox box;
    box.setMaximum(2);
    box.setValue(1);
    Q_EMIT box.increaseButton()->pressed();
    box.slotIncreaseValue(); // one period of the increase timer
    EXPECT_EQ(box.value(), 2);
    EXPECT_FALSE(box.increaseTimer()->isActive());
    EXPECT_FALSE(box.increaseButton()->isEnabled());

    Q_EMIT box.decreaseButton()->pressed();
    box.slotDecreaseValue(); // one period of the decrease timer
    box.slotDecreaseValue(); // one period of the decrease timer
    EXPECT_EQ(box.value(), 0);
    EXPECT_FALSE(box.decreaseTimer()->isActive());
    EXPECT_FALSE(box.decreaseButton()->isEnabled());
}

} // namespace
