// The display-window settings' handlers on the director's own handler set:
// each reaches every display window of the director.
#include "DirectorFixture.h"
#include "director/UIDirectorHandlerBool.h"

using namespace DirectorTest;

namespace {

class WindowSettingHandlersTest : public DirectorFixture
{
};

TEST_F(WindowSettingHandlersTest, WindowSettingsReachEveryDisplayWindow)
{
    struct Case
    {
        const char* handler;
        const char* key;
        const char* call; // the window's call, followed by " on" or " off"
    };
    const Case cases[] = {
        {"MenubarHandler", "IsMenubarEnabled", "menubar"},
        {"BordersHandler", "IsBordersEnabled", "borders"},
        {"SnapHandler", "IsSnapEnabled", "snap"},
    };
    realHandlers = true;
    create(2);
    settingsPanel().calls.clear(); // what creating the sessions showed
    for (const Case& c : cases) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.handler << " " << on);
            Receiver::setBoolProperty(c.key, on);
            // Cleared after the property is written, so the log holds only what applyValue causes
            // and not what the write itself may have recorded.
            log.clear();
            propertyHandlers().applyValue(c.handler, c.key);
            const std::string call = std::string(c.call) + (on ? " on" : " off");
            // The whole list is compared, so each window must be called exactly once and window0
            // first. For BordersHandler with on false it is "window0 borders off", "window1
            // borders off".
            EXPECT_EQ(log.texts("window"), (std::vector<std::string>{"window0 " + call, "window1 " + call}));

            auto* handler =
                qobject_cast<Receiver::UIDirectorHandlerBool*>(propertyHandlers().handler(c.handler));
            // The cast gives null for a missing handler as well as for one of another type, and
            // the test must stop before the call below uses it.
            ASSERT_NE(nullptr, handler);
            // The way back, from the control to the property. It sends the opposite of the stored
            // value, since a slot that did nothing would otherwise pass.
            handler->slotUiHandler(!on);
            EXPECT_EQ(Receiver::getBoolProperty(c.key), !on);
        }
    }
    EXPECT_TRUE(settingsPanel().calls.empty());
}

TEST_F(WindowSettingHandlersTest, TheBordersLockEnablesEveryWindowsBordersButton)
{
    realHandlers = true;
    create(2);
    for (bool on : {false, true}) {
        log.clear();
        propertyHandlers().enableUi("BordersHandler", on);
        const std::string call = std::string("bordersButton ") + (on ? "on" : "off");
        EXPECT_EQ(log.texts("window"), (std::vector<std::string>{"window0 " + call, "window1 " + call}));
    }
    // The snap and menubar locks change no window.
    log.clear();
    // The log is emptied first because the loop's last pass left its two bordersButton lines
    // there.
    propertyHandlers().enableUi("SnapHandler", false);
    propertyHandlers().enableUi("MenubarHandler", false);
    EXPECT_TRUE(log.texts("window").empty());
}

} // namespace
