// QX_TOUCHSCREEN: "1" or "0" replaces the machine's touch answer when the
// touch preference is decided; any other value leaves the hardware's.
#include "GestureConfigFixtures.h"

#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "app/TouchPreference.h"
#include "platform/TouchDetector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace GestureConfigTest {

namespace {

// The touch detector's answer for the hardware, reset at the end.
class ScopedHardwareTouch
{
public:
    explicit ScopedHardwareTouch(bool touch) { Platform::setTouchScreenOverride(touch ? 1 : 0); }
    ~ScopedHardwareTouch() { Platform::setTouchScreenOverride(-1); }
    ScopedHardwareTouch(const ScopedHardwareTouch&) = delete;
    ScopedHardwareTouch& operator=(const ScopedHardwareTouch&) = delete;
};

} // namespace

TEST(TouchPreferenceEnvironment, OneOrZeroReplacesTheHardwaresAnswer)
{
    const struct
    {
        std::optional<std::string> value;
        bool hardware;
        bool expected;
        // The log line that names the variable, if any.
        const char* line;
    } rows[] = {
        {std::string("1"), false, true, "INFO  - TouchPreference::isMachineTouchEnabled - QX_TOUCHSCREEN=1"},
        {std::string("0"), true, false, "INFO  - TouchPreference::isMachineTouchEnabled - QX_TOUCHSCREEN=0"},
        {std::nullopt, true, true, nullptr},
        {std::nullopt, false, false, nullptr},
        {std::string("yes"), false, false,
         "WARN  - TouchPreference::isMachineTouchEnabled - QX_TOUCHSCREEN=\"yes\""},
        {std::string(""), true, true, "WARN  - TouchPreference::isMachineTouchEnabled - QX_TOUCHSCREEN=\"\""},
        {std::string("10"), true, true, "WARN"},
    };
    for (const auto& row : rows) {
        const std::string name = row.value ? "\"" + *row.value + "\"" : "unset";
        SCOPED_TRACE(name + (row.hardware ? ", hardware touch" : ", no hardware touch"));
        ScopedHardwareTouch hardware(row.hardware);
        ScopedEnv variable("QX_TOUCHSCREEN", row.value);
        QxAppTest::LogCapture log(TRACE_DEBUG);
        // The program's preference asks the machine once, when it is made.
        const Receiver::TouchPreference preference;
        EXPECT_EQ(preference.isTouchEnabled(), row.expected);
        if (row.line != nullptr)
            EXPECT_TRUE(log.contains(row.line));
        else
            EXPECT_FALSE(log.contains("QX_TOUCHSCREEN"));
        // Every later question to the touch detector agrees.
        EXPECT_EQ(Platform::hasTouchScreen(), row.expected);
    }
}

TEST(TouchPreferenceEnvironment, ForcedDesktopStillWins)
{
    ScopedHardwareTouch hardware(false);
    ScopedEnv variable("QX_TOUCHSCREEN", std::string("1"));
    Receiver::setStringProperty("ForceDesktopUI", "1");
    const Receiver::TouchPreference preference;
    Receiver::setStringProperty("ForceDesktopUI", "0");
    EXPECT_FALSE(preference.isTouchEnabled());
}

} // namespace GestureConfigTest
