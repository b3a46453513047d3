// The network settings' handlers on the director's own handler set: time-outs
// shown in whole seconds and stored in milliseconds, the time-out locks while
// a session is connected, and the proxy fields.
#include "HandlerFixture.h"

#include <climits>

using namespace DirectorTest;

namespace {

class NetworkHandlersTest : public HandlerFixture
{
};

// One time-out setting with the two places its value goes: the panel, in seconds, and the
// sessions, in milliseconds. The pointer to member lets one loop check a different field of the
// session for each setting.
struct NetworkTimeoutCase
{
    const char* handler;
    const char* key;
    const char* shown;                                 // the setter's call for 2500 ms
    std::atomic<int> ScriptedSession::*sessionTimeout; // what every session gets; null: none
};

TEST_F(NetworkHandlersTest, TimeoutsShowWholeSecondsAndStoreMilliseconds)
{
    // The dialog time-out has a null member because it concerns no session; its case checks that
    // the other two time-outs stay as they were.
    const NetworkTimeoutCase cases[] = {
        {"NetworkTimeoutErrorHandler", "Network.Timeout.Error", "setTimeoutError(2)",
         &ScriptedSession::errorTimeout},
        {"NetworkTimeoutWarningHandler", "Network.Timeout.Warning", "setTimeoutWarning(2)",
         &ScriptedSession::warningTimeout},
        {"NetworkTimeoutDialogHandler", "Network.Timeout.Dialog", "setTimeoutDialog(2)", nullptr},
    };
    for (const NetworkTimeoutCase& c : cases) {
        SCOPED_TRACE(c.handler);
        startOver();
        build(2);
        // Read before the handler runs, for the comparison in the branch without a session field.
        const int errorBefore = session(0).errorTimeout, warningBefore = session(0).warningTimeout;
        // 2500 ms is not a whole number of seconds, so it tells the two paths apart: the panel
        // shows 2, with the half second dropped, while the sessions get the full 2500.
        Receiver::setIntProperty(c.key, 2500);
        propertyHandlers().applyValue(c.handler, c.key);
        EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{c.shown});
        if (c.sessionTimeout) {
            for (int i = 0; i < 2; ++i) {
                // The parentheses are needed, since a call binds tighter than the
                // pointer-to-member operator.
                EXPECT_EQ((session(i).*c.sessionTimeout).load(), 2500) << "session " << i;
            }
        } else {
            EXPECT_EQ(session(0).errorTimeout.load(), errorBefore);
            EXPECT_EQ(session(0).warningTimeout.load(), warningBefore);
        }

        auto* handler = qobject_cast<Receiver::UIDirectorHandlerInt*>(propertyHandlers().handler(c.handler));
        ASSERT_NE(nullptr, handler);
        handler->slotUiHandler(3);
        EXPECT_EQ(Receiver::getIntProperty(c.key), 3000);
        // Seconds beyond what int milliseconds hold are stored as the largest time-out.
        handler->slotUiHandler(INT_MAX / 100);
        // With a 32-bit int, INT_MAX / 100 is 21474836 seconds. That is 21474836000 ms, about ten
        // times the largest int, so a plain multiplication by 1000 would overflow.
        EXPECT_EQ(Receiver::getIntProperty(c.key), INT_MAX);
    }
}

TEST_F(NetworkHandlersTest, WhileASessionIsConnectedTheTimeoutLocksEnableNothing)
{
    struct Case
    {
        bool connected;
        bool groupLock;
        // The panel calls in the order in which the four handlers are asked below.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false,
         true,
         {"enableTimeoutSettingsUi(true)", "enableTimeoutErrorUi(true)", "enableTimeoutWarningUi(true)",
          "enableTimeoutDialogUi(true)"}},
        // The group lock off: only the group's own enabler follows its lock.
        {false, false, {"enableTimeoutSettingsUi(true)"}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << " lock " << c.groupLock);
        startOver();
        build(2);
        Receiver::setBoolProperty("Network.Timeout.IsMutable", c.groupLock);
        // Session 1 alone is marked as connected while session 0 is left alone, so one connected
        // session is enough to hold the locks back, and it need not be the first.
        session(1).connected = c.connected;
        // Every handler is asked to enable its control. With a session connected the outcome is no
        // call at all, not a call with false.
        for (const char* handler : {"NetworkTimeoutIsMutableHandler", "NetworkTimeoutErrorHandler",
                                    "NetworkTimeoutWarningHandler", "NetworkTimeoutDialogHandler"})
            propertyHandlers().enableUi(handler, true);
        EXPECT_EQ(settingsPanel().calls, c.expected);
    }
}

TEST_F(NetworkHandlersTest, ProxyFieldsAreShownAndTheirEditsStored)
{
    build(1);
    auto* enabled = qobject_cast<Receiver::UIDirectorHandlerBool*>(
        propertyHandlers().handler("NetworkProxyEnabledHandler"));
    auto* address = qobject_cast<Receiver::UIDirectorHandlerString*>(
        propertyHandlers().handler("NetworkProxyAddressHandler"));
    // The port is handled as text, like the address, which is why "3128" is passed and read back
    // as a string.
    auto* port = qobject_cast<Receiver::UIDirectorHandlerString*>(
        propertyHandlers().handler("NetworkProxyPortHandler"));
    ASSERT_TRUE(enabled && address && port);

    // updateUi is called directly, so this part tests the display alone and does not depend on the
    // stored settings.
    enabled->updateUi(true);
    address->updateUi(QStringLiteral("proxy.example"));
    port->updateUi(QStringLiteral("3128"));
    EXPECT_EQ(settingsPanel().calls,
              (std::vector<std::string>{"setProxyEnabled(true)", "setProxyAddress(proxy.example)",
                                        "setProxyPort(3128)"}));

    // Typing in the fields stores them.
    EXPECT_NO_THROW(enabled->slotUiHandler(true));
    EXPECT_NO_THROW(address->slotUiHandler(QStringLiteral("proxy.example")));
    EXPECT_NO_THROW(port->slotUiHandler(QStringLiteral("3128")));
    EXPECT_TRUE(Receiver::getBoolProperty("Network.ProxyEnabled"));
    EXPECT_EQ("proxy.example", Receiver::getQStringProperty("Network.ProxyAddress"));
    EXPECT_EQ("3128", Receiver::getQStringProperty("Network.ProxyPort"));
    // The edit leaves the update state at zero, with no posted events delivered in between.
    EXPECT_EQ(enabled->updateState(), 0);
}

} // namespace
