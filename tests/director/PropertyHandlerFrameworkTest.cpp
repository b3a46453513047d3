// The property-handler framework between a real settings property and a real
// check box: edits are written once, echoes of applied values are dropped,
// locks reach enableUi alone, and text that does not convert is applied as
// the type's empty value.
#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "core/Property.h"
#include "core/QProperty.h"
#include "director/UIDirectorHandlerBool.h"
#include "director/UIDirectorHandlerInt.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kKey = "IsAlwaysPromptCredentialsEnabled";
const char* const kLockKey = "IsAlwaysPromptCredentialsEnabled.IsMutable";

std::string text(bool on)
{
    return on ? "true" : "false";
}
std::string text(int value)
{
    return std::to_string(value);
}

// Records the four operations; the value is shown in the check box and an
// edit is written to the setting.
template <typename Base, typename T> class RecordingHandler : public Base
{
public:
    explicit RecordingHandler(QCheckBox* box = nullptr) : Base(nullptr), m_box(box) {}
    std::vector<std::string> calls;

    void updateUi(T value) override
    {
        calls.push_back("updateUi(" + text(value) + ")");
        if (m_box)
            m_box->setChecked(static_cast<bool>(value));
    }
    void enableUi(bool on) override
    {
        calls.push_back("enableUi(" + text(on) + ")");
        if (m_box)
            m_box->setEnabled(on);
    }
    void updateDomain(T value) override { calls.push_back("updateDomain(" + text(value) + ")"); }
    void updateProperty(T value) override
    {
        calls.push_back("updateProperty(" + text(value) + ")");
        Receiver::setBoolProperty(kKey, static_cast<bool>(value));
    }

private:
    QCheckBox* m_box;
};

using BoolHandler = RecordingHandler<Receiver::UIDirectorHandlerBool, bool>;
using IntHandler = RecordingHandler<Receiver::UIDirectorHandlerInt, int>;

class PropertyHandlerFrameworkTest : public ::testing::Test
{
protected:
    PropertyHandlerFrameworkTest() : handler(&box)
    {
        Receiver::setBoolProperty(kKey, false);
        Receiver::setBoolProperty(kLockKey, true);
        settle();
        property = Receiver::getQProperty(kKey);
        QObject::connect(property, SIGNAL(signalModified(const Utilities::QProperty&)), &handler,
                         SLOT(slotPropertyHandler(const Utilities::QProperty&)));
        QObject::connect(Receiver::getQProperty(kLockKey),
                         SIGNAL(signalModified(const Utilities::QProperty&)), &handler,
                         SLOT(slotIsMutablePropertyHandler(const Utilities::QProperty&)));
        QObject::connect(&box, SIGNAL(toggled(bool)), &handler, SLOT(slotUiHandler(bool)));
        QObject::connect(property, &Utilities::QProperty::signalModified, [this] { ++notifications; });
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QCheckBox box;
    BoolHandler handler;
    Utilities::QProperty* property = nullptr;
    int notifications = 0;
};

TEST_F(PropertyHandlerFrameworkTest, AUserToggleIsWrittenOnceAndAnAppliedValueIsNotWrittenBack)
{
    struct Case
    {
        const char* name;
        bool byUser; // a click on the box, else a write of the setting
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"user toggle", true, {"updateProperty(true)", "updateDomain(true)", "updateUi(true)"}},
        // The box echoes setChecked with toggled(true) while the value is applied.
        {"setting written", false, {"updateDomain(true)", "updateUi(true)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::setBoolProperty(kKey, false);
        box.setChecked(false);
        settle();
        handler.calls.clear();
        notifications = 0;

        if (c.byUser)
            box.click();
        else
            Receiver::setBoolProperty(kKey, true);
        settle();

        EXPECT_EQ(handler.calls, c.calls);
        EXPECT_EQ(1, notifications);
        EXPECT_TRUE(box.isChecked());
        EXPECT_TRUE(Receiver::getBoolProperty(kKey));
        EXPECT_EQ(0, handler.updateState());
    }
}

TEST_F(PropertyHandlerFrameworkTest, WritingTheValueTheSettingHoldsNotifiesNobody)
{
    Receiver::setBoolProperty(kKey, true);
    settle();
    handler.calls.clear();
    notifications = 0;

    Receiver::setBoolProperty(kKey, true);
    handler.slotUiHandler(true); // an edit to the value the setting holds
    settle();

    EXPECT_EQ(handler.calls, std::vector<std::string>{"updateProperty(true)"});
    EXPECT_EQ(0, notifications);
}

TEST_F(PropertyHandlerFrameworkTest, ALockChangeCallsOnlyEnableUi)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(text(on));
        handler.calls.clear();
        Receiver::setBoolProperty(kLockKey, on);
        settle();
        EXPECT_EQ(handler.calls, std::vector<std::string>{"enableUi(" + text(on) + ")"});
        EXPECT_EQ(on, box.isEnabled());
        EXPECT_EQ(0, notifications);
    }
}

TEST_F(PropertyHandlerFrameworkTest, TextThatDoesNotConvertIsAppliedAsFalseOrZero)
{
    // A setting stored as text, bound to handlers of other types.
    Utilities::QProperty odd("Qxreceiver.Test.Odd", "maybe", Utilities::Property::TYPE_STRING, true, false);
    BoolHandler boolHandler;
    IntHandler intHandler;
    boolHandler.slotPropertyHandler(odd);
    intHandler.slotPropertyHandler(odd);
    EXPECT_EQ(boolHandler.calls, (std::vector<std::string>{"updateDomain(false)", "updateUi(false)"}));
    EXPECT_EQ(intHandler.calls, (std::vector<std::string>{"updateDomain(0)", "updateUi(0)"}));

    // A handler without its own default operation does nothing for it.
    boolHandler.calls.clear();
    boolHandler.slotDefaultUiHandler();
    EXPECT_TRUE(boolHandler.calls.empty());
}

} // namespace
