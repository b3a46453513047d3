#include "ui/CustomSpinBox.h"

#include "ui/CustomLineEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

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

// A page taller than its scroll area with a spin box at its top, shown and
// active; the wheel turned over a part of the box, and keys typed into the
// part with the focus, as the window system delivers them.
class CustomSpinBoxOnAPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        box = new CustomSpinBox;
        box->setMinimumSize(135, 30);
        layout->addWidget(box);
        layout->addSpacing(2000);
        area.setWidget(content);
        area.resize(300, 200);
        area.show();
        area.activateWindow();
        QApplication::setActiveWindow(&area);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
        box->setMinimum(1);
        box->setMaximum(8);
        box->setValue(5);
    }

    // Turns the wheel by eighths of a degree (up positive; 120 a notch) over
    // the part of the box: an event from the window system, which goes on
    // to the widgets below while ignored.
    static void turn(QWidget* part, int eighths)
    {
        const QPointF at = QPointF(part->rect().center());
        QWheelEvent event(at, QPointF(part->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, eighths),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(part, &event);
    }
    static void wheel(QWidget* part, int notches) { turn(part, 120 * notches); }

    int scrolled() const { return area.verticalScrollBar()->value(); }

    QScrollArea area;
    CustomSpinBox* box = nullptr;
};

// Without the focus the wheel over any part of the box leaves the value and
// goes on unaccepted (to the page below, which scrolls: the settings window's
// end-to-end test turns a real wheel).
TEST_F(CustomSpinBoxOnAPage, WithoutTheFocusTheWheelGoesPastAndKeepsTheValue)
{
    // The page's first field takes the focus as the window shows: the
    // scroll area takes it instead.
    area.setFocus();
    ASSERT_TRUE(area.hasFocus());
    ASSERT_FALSE(box->isAncestorOf(QApplication::focusWidget()));
    for (QWidget* part : {static_cast<QWidget*>(box->valueEdit()), static_cast<QWidget*>(box->increaseButton()),
                          static_cast<QWidget*>(box)}) {
        const QPointF at = QPointF(part->rect().center());
        QWheelEvent event(at, QPointF(part->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(part, &event);
        EXPECT_FALSE(event.isAccepted()) << part->objectName().toStdString();
        EXPECT_EQ(box->value(), 5) << part->objectName().toStdString();
    }
}

// With the focus in its field or on a button, each wheel notch and each Up
// or Down steps the value by one, within the range, and the page stays.
TEST_F(CustomSpinBoxOnAPage, WithTheFocusTheWheelAndUpAndDownStepTheValueWithinTheRange)
{
    QSignalSpy changed(box, &CustomSpinBox::valueChanged);
    box->valueEdit()->setFocus();
    ASSERT_TRUE(box->valueEdit()->hasFocus());
    wheel(box->valueEdit(), 2);
    EXPECT_EQ(box->value(), 7);
    EXPECT_EQ(box->valueEdit()->text(), "7");
    EXPECT_EQ(lastEmitted(changed), 7);
    wheel(box->valueEdit(), 5);
    EXPECT_EQ(box->value(), 8) << "the maximum";
    QTest::keyClick(box->valueEdit(), Qt::Key_Down);
    QTest::keyClick(box->valueEdit(), Qt::Key_Down);
    EXPECT_EQ(box->value(), 6);
    QTest::keyClick(box->valueEdit(), Qt::Key_Up);
    EXPECT_EQ(box->value(), 7);
    wheel(box->valueEdit(), -20);
    EXPECT_EQ(box->value(), 1) << "the minimum";
    QTest::keyClick(box->valueEdit(), Qt::Key_Down);
    EXPECT_EQ(box->value(), 1);
    EXPECT_FALSE(box->decreaseButton()->isEnabled());

    // The focus on the + button (a click gives it): the wheel over the field
    // still steps.
    box->increaseButton()->setFocus();
    ASSERT_TRUE(box->increaseButton()->hasFocus());
    wheel(box->valueEdit(), 1);
    QTest::keyClick(box->increaseButton(), Qt::Key_Up);
    EXPECT_EQ(box->value(), 3);
    EXPECT_EQ(scrolled(), 0) << "the page scrolled under a box with the focus";

    // A finer wheel adds up to one step.
    for (int i = 0; i < 4; ++i)
        turn(box->valueEdit(), 30);
    EXPECT_EQ(box->value(), 4);
}

} // namespace
