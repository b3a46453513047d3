/*
 * Checks when a tap or a focus change makes a CustomLineEdit start or close the on-screen
 * keyboard. The fixture installs a recording keyboard and a touch preference in the shared
 * TouchKeyboardEnvironment, then shows a form of widgets. Tests send taps or move the focus and
 * compare the recorded calls. Each test calls build() first, because the widget pointers and the
 * recorder are null until then.
 */
#include "ui/CustomLineEdit.h"

#include "app/PropertyAccessors.h"
#include "app/TouchPreference.h"
#include "support/EventLoop.h"
#include "ui/CustomSpinBox.h"
#include "ui/IVirtualKeyboard.h"
#include "ui/TouchKeyboardEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Receiver::IVirtualKeyboard;
using Receiver::TouchKeyboardEnvironment;
using Receiver::TouchPreference;

// Starts nothing on the machine; it keeps the calls in order, so a test can compare the whole
// sequence or require that there was none.
class RecordingKeyboard : public IVirtualKeyboard
{
public:
    void launch() override { calls.push_back("launch"); }
    void close() override { calls.push_back("close"); }
    std::vector<std::string> calls;
};

// A form with a line edit, a check box, a spin box and an editable combo box
// holding a CustomLineEdit, under a touch preference made from an injected
// query and the given desktop override.
class CustomLineEditTouchTest : public ::testing::Test
{
protected:
    // The override is in force only while the preference is constructed and installed; the earlier
    // property value returns before any widget exists, so later tests do not inherit it.
    void build(bool machineHasTouch, bool forceDesktop)
    {
        savedForceDesktop = Receiver::getBoolProperty("ForceDesktopUI");
        Receiver::setBoolProperty("ForceDesktopUI", forceDesktop);
        keyboard = std::make_shared<RecordingKeyboard>();
        TouchKeyboardEnvironment::install(
            std::make_shared<TouchPreference>([machineHasTouch] { return machineHasTouch; }), keyboard);
        Receiver::setBoolProperty("ForceDesktopUI", savedForceDesktop);
        form = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(form.get());
        edit = new CustomLineEdit(form.get());
        otherEdit = new CustomLineEdit(form.get());
        checkBox = new QCheckBox(form.get());
        spinBox = new CustomSpinBox(form.get());
        comboBox = new QComboBox(form.get());
        comboBox->setEditable(true);
        // setEditable(true) has already created a plain QLineEdit; setLineEdit deletes that one
        // and takes ownership of the replacement.
        comboBox->setLineEdit(new CustomLineEdit(comboBox));
        for (QWidget* widget :
             {static_cast<QWidget*>(edit), static_cast<QWidget*>(otherEdit), static_cast<QWidget*>(checkBox),
              static_cast<QWidget*>(spinBox), static_cast<QWidget*>(comboBox)})
            layout->addWidget(widget);
        form->show();
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
    }

    void TearDown() override
    {
        // The edits go before the environment they work with.
        form.reset();
        TouchKeyboardEnvironment::reset();
    }

    // Moves the focus; false when the platform gives the form no focus.
    bool focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        // Window activation and focus can arrive through events, so the result is awaited, not
        // read at once.
        return QxTest::processEventsUntil([&] { return QApplication::focusWidget() == widget; }, 30000);
    }

    // Sends the release alone, straight to the widget: no press comes first and the focus does not
    // move. Delivery is synchronous, so the recorder can be checked right after.
    void tap(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF at(5, 5);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }

    bool savedForceDesktop = false;
    // Shared with the environment, so tests read the same recorder that the edits call.
    std::shared_ptr<RecordingKeyboard> keyboard;
    std::unique_ptr<QWidget> form;
    // The form owns this and the other widgets as their Qt parent; the pointers dangle once the
    // form is reset.
    CustomLineEdit* edit = nullptr;
    CustomLineEdit* otherEdit = nullptr;
    QCheckBox* checkBox = nullptr;
    CustomSpinBox* spinBox = nullptr;
    QComboBox* comboBox = nullptr;
};

TEST_F(CustomLineEditTouchTest, ALeftTapStartsTheKeyboardOnATouchMachine)
{
    build(true, false);
    // The right button goes first, so the single "launch" expected below can only come from the
    // left tap.
    tap(edit, Qt::RightButton);
    EXPECT_TRUE(keyboard->calls.empty());
    tap(edit);
    EXPECT_EQ(keyboard->calls, std::vector<std::string>{"launch"});
}

TEST_F(CustomLineEditTouchTest, LeavingTheEditableWidgetsClosesTheKeyboardAndMovingAmongThemKeepsIt)
{
    build(true, false);
    // Only the first move may skip the test; once the platform has given focus, a later failure is
    // a real one.
    if (!focus(edit))
        GTEST_SKIP() << "the platform gives the form no keyboard focus";
    ASSERT_TRUE(focus(otherEdit));
    ASSERT_TRUE(focus(spinBox->valueEdit()));
    ASSERT_TRUE(focus(comboBox)) << "an editable combo box holds the focus for its line edit";
    ASSERT_TRUE(focus(edit));
    EXPECT_TRUE(keyboard->calls.empty()) << "focus stayed among keyboard-editable widgets";
    ASSERT_TRUE(focus(checkBox));
    // Every touch-aware edit of the form watches the focus; closing is idempotent.
    ASSERT_FALSE(keyboard->calls.empty());
    for (const std::string& call : keyboard->calls)
        EXPECT_EQ(call, "close");
}

TEST_F(CustomLineEditTouchTest, KeyboardEditableWidgets)
{
    build(true, false);
    // Accepting typed text is not enough: a bare QLineEdit is refused, as is a combo box left
    // non-editable.
    QComboBox plainCombo;
    QLineEdit plainEdit;
    EXPECT_TRUE(CustomLineEdit::isKeyboardEditable(edit));
    EXPECT_TRUE(CustomLineEdit::isKeyboardEditable(spinBox));
    EXPECT_TRUE(CustomLineEdit::isKeyboardEditable(comboBox));
    EXPECT_FALSE(CustomLineEdit::isKeyboardEditable(&plainCombo));
    EXPECT_FALSE(CustomLineEdit::isKeyboardEditable(&plainEdit));
    EXPECT_FALSE(CustomLineEdit::isKeyboardEditable(checkBox));
    EXPECT_FALSE(CustomLineEdit::isKeyboardEditable(nullptr));

    // Focus leaving for nowhere closes it too.
    edit->slotManageVirtualKeyboardHiding(edit, nullptr);
    // Exactly one close, since the slot is called on one edit directly instead of through a focus
    // change that each edit sees.
    EXPECT_EQ(keyboard->calls, std::vector<std::string>{"close"});
}

TEST_F(CustomLineEditTouchTest, WithTheDesktopInterfaceForcedNeitherTapNorFocusTouchesTheKeyboard)
{
    // Touch is present here, so only the override can keep the keyboard quiet.
    build(true, true);
    tap(edit);
    // Without platform focus the tap is still checked.
    if (focus(edit))
        focus(checkBox);
    EXPECT_TRUE(keyboard->calls.empty());
}

TEST_F(CustomLineEditTouchTest, WithoutTouchInputNeitherTapNorFocusTouchesTheKeyboard)
{
    build(false, false);
    tap(edit);
    if (focus(edit))
        focus(checkBox);
    EXPECT_TRUE(keyboard->calls.empty());
}

} // namespace
