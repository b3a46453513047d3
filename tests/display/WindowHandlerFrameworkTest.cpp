// The property-handler framework as the display window's handlers use it: a
// recording handler between a real check box and a real setting of the store,
// connected by the signature texts other code uses.
#include "app/UserProperties.h"
#include "core/QProperty.h"
#include "core/Singleton.h"
#include "display/DisplayViewWindowHandlerBool.h"
#include "display/DisplayViewWindowHandlerInt.h"
#include "display/DisplayViewWindowHandlerString.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Receiver;

namespace {

// The store is one instance for the whole test program, so values left by one test are still there
// for the next; SetUp resets them.
UserProperties* frameworkStore()
{
    return Utilities::Singleton<UserProperties>::instance();
}

// A per-session key of its own (no window: the template has no ".#.").
const char* const kToggleKey = "Qxreceiver.Session.97.RemoteDisplayWindow.FrameworkToggle";
const char* const kTextKey = "Qxreceiver.Session.97.RemoteDisplayWindow.FrameworkText";

// Shows the setting in the check box and writes edits back; records each call.
class RecordingToggleHandler : public DisplayViewWindowHandlerBool
{
public:
    explicit RecordingToggleHandler(QCheckBox* box) : DisplayViewWindowHandlerBool(nullptr), m_box(box)
    {
        setKeyTemplate(kToggleKey);
    }
    void updateDomain(bool value) override { calls.push_back(value ? "domain 1" : "domain 0"); }
    void updateUi(bool value) override
    {
        calls.push_back(value ? "ui 1" : "ui 0");
        m_box->setChecked(value);
    }
    void updateProperty(bool value) override
    {
        calls.push_back(value ? "write 1" : "write 0");
        // Storing the value only queues the notification, so the domain and ui calls follow at the
        // next deliverPosted, not inside this call.
        writeValue(value);
    }
    void enableUi(bool enabled) override
    {
        calls.push_back(enabled ? "enable 1" : "enable 0");
        m_box->setEnabled(enabled);
    }

    // Kept in call order, so a test can check that the domain is updated before the check box.
    std::vector<std::string> calls;

private:
    QCheckBox* m_box;
};

// Records what the base class made of a setting's text. T must be the parameter type of the base's
// updateDomain, or the override does not compile.
template <typename Base, typename T> class RecordingValueHandler : public Base
{
public:
    RecordingValueHandler() : Base(nullptr) {}
    void updateDomain(T value) override { values.push_back(value); }
    std::vector<T> values;
};

// Changes of a setting reach the handlers as posted events. Until this runs, calls holds only what
// happened directly, such as the write after a click.
void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
}

class WindowHandlerFrameworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A key that already exists keeps its old value, which is why the values are also set
        // explicitly further down.
        frameworkStore()->addPropertyIfAbsent(kToggleKey, "0", Utilities::Property::TYPE_BOOL);
        frameworkStore()->addPropertyIfAbsent(kTextKey, "", Utilities::Property::TYPE_STRING);
        toggle = frameworkStore()->getProperty(kToggleKey);
        // The lock is a property of its own under the setting's key plus ".IsMutable". It is not
        // added here, so the store has to supply it with the setting.
        lock = frameworkStore()->getProperty(std::string(kToggleKey) + ".IsMutable");
        text = frameworkStore()->getProperty(kTextKey);
        ASSERT_NE(nullptr, toggle);
        ASSERT_NE(nullptr, lock);
        ASSERT_NE(nullptr, text);
        toggle->slotSetValueAsBool(false);
        lock->slotSetValueAsBool(true);
        text->slotSetValue(QString());
        // Delivers the notifications of the resets before anything is connected, so that each test
        // starts with an empty call list.
        deliverPosted();

        // Signal and slot texts are matched at run time. A signature that no longer fits still
        // compiles and shows up only as a false connection, hence the assertions.
        ASSERT_TRUE(QObject::connect(toggle, SIGNAL(signalModified(const Utilities::QProperty&)), &handler,
                                     SLOT(slotPropertyHandler(const Utilities::QProperty&))));
        ASSERT_TRUE(QObject::connect(lock, SIGNAL(signalModified(const Utilities::QProperty&)), &handler,
                                     SLOT(slotIsMutablePropertyHandler(const Utilities::QProperty&))));
        ASSERT_TRUE(QObject::connect(&box, SIGNAL(toggled(bool)), &handler, SLOT(slotUiHandler(bool))));
    }

    // Declared before the handler, which keeps its address, and therefore destroyed after it.
    QCheckBox box;
    RecordingToggleHandler handler{&box};
    Utilities::QProperty* toggle = nullptr;
    Utilities::QProperty* lock = nullptr;
    Utilities::QProperty* text = nullptr;
};

} // namespace

// The click writes at once. The stored value then comes back through the queue and is applied to
// domain and box; the box is already checked, so no second write follows.
TEST_F(WindowHandlerFrameworkTest, AUserToggleIsWrittenOnceAndComesBackAsOneApplication)
{
    box.click();
    EXPECT_EQ(std::vector<std::string>{"write 1"}, handler.calls);
    EXPECT_TRUE(toggle->slotGetValueAsBool());
    deliverPosted();
    EXPECT_EQ((std::vector<std::string>{"write 1", "domain 1", "ui 1"}), handler.calls);
    // Zero is the state at rest: the handler is no longer in the middle of applying or writing a
    // value.
    EXPECT_EQ(0, handler.updateState());
}

TEST_F(WindowHandlerFrameworkTest, ASettingChangeSetsTheBoxWithoutWritingItBack)
{
    toggle->slotSetValueAsBool(true);
    deliverPosted();
    // Setting the box makes it emit toggled, which must not be written back.
    EXPECT_TRUE(box.isChecked());
    // The list has no "write 1", which shows that the toggled signal sent by setChecked was
    // ignored.
    EXPECT_EQ((std::vector<std::string>{"domain 1", "ui 1"}), handler.calls);
    EXPECT_EQ(0, handler.updateState());
    // An edit afterwards is written again.
    box.click();
    EXPECT_EQ("write 0", handler.calls.back());
}

// SetUp left the setting at false, so storing false again is no change and queues nothing.
TEST_F(WindowHandlerFrameworkTest, AnEqualValueNotifiesNothing)
{
    toggle->slotSetValueAsBool(false);
    deliverPosted();
    EXPECT_TRUE(handler.calls.empty());
}

// The lock takes its own slot: false disables the box and true enables it again, with no domain,
// ui or write call in between.
TEST_F(WindowHandlerFrameworkTest, ALockChangeOnlyEnablesOrDisables)
{
    lock->slotSetValueAsBool(false);
    deliverPosted();
    EXPECT_EQ(std::vector<std::string>{"enable 0"}, handler.calls);
    EXPECT_FALSE(box.isEnabled());
    lock->slotSetValueAsBool(true);
    deliverPosted();
    EXPECT_EQ((std::vector<std::string>{"enable 0", "enable 1"}), handler.calls);
    EXPECT_FALSE(toggle->slotGetValueAsBool());
    // Without an override the default request does nothing.
    handler.slotDefaultUiHandler();
    EXPECT_EQ(2u, handler.calls.size());
}

// Text that does not convert to the handler's type is applied as false, 0 or
// the empty text.
TEST_F(WindowHandlerFrameworkTest, UnconvertibleTextIsAppliedAsTheEmptyValue)
{
    // All three listen to the same text setting, so one stored value is converted three ways:
    // "abc" becomes false, 0 and "abc".
    RecordingValueHandler<DisplayViewWindowHandlerBool, bool> asBool;
    RecordingValueHandler<DisplayViewWindowHandlerInt, int> asInt;
    RecordingValueHandler<DisplayViewWindowHandlerString, QString> asText;
    for (QObject* receiver : std::initializer_list<QObject*>{&asBool, &asInt, &asText})
        ASSERT_TRUE(QObject::connect(text, SIGNAL(signalModified(const Utilities::QProperty&)), receiver,
                                     SLOT(slotPropertyHandler(const Utilities::QProperty&))));
    text->slotSetValue(QStringLiteral("abc"));
    deliverPosted();
    // The empty text is a second change, so each list ends up with two values.
    text->slotSetValue(QString());
    deliverPosted();
    EXPECT_EQ((std::vector<bool>{false, false}), asBool.values);
    EXPECT_EQ((std::vector<int>{0, 0}), asInt.values);
    EXPECT_EQ((std::vector<QString>{QStringLiteral("abc"), QString()}), asText.values);
}
