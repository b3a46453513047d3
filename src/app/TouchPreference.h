#pragma once
// Whether the receiver shows its touch user interface: decided once, when the
// object is made, from the setting "ForceDesktopUI" and the machine's touch
// capability. The application makes it through the object registry after the
// configuration file and command line are applied and before the per-user
// settings are restored; readers fetch it by its registry name:
//
//   Zindra::ZindraRegistry::instance()->get<Receiver::TouchPreference>()->isTouchEnabled()
#include "core/ZindraObjectT.h"

#include <functional>

namespace Receiver {

class TouchPreference : public Zindra::ZindraObjectT<TouchPreference>
{
public:
    ZINDRA_NAME("TouchPreference")

    // Answers whether the machine has touch input.
    typedef std::function<bool()> TouchQuery;

    // Asks the machine (isMachineTouchEnabled).
    TouchPreference();
    // Asks the given query; a query that throws counts as "no touch".
    explicit TouchPreference(const TouchQuery& touchQuery);
    ~TouchPreference() override;

    // True when "ForceDesktopUI" was off and the machine has touch input.
    // Later changes of the setting are not followed.
    virtual bool isTouchEnabled() const;

    // The machine's touch capability from its hardware facts; false when
    // they cannot be gathered. The environment variable QX_TOUCHSCREEN, read
    // here (once in the program: the preference is decided at start-up),
    // replaces the hardware's answer when it is "1" (touch) or "0" (none),
    // for tests and for touch sources that X does not report.
    static bool isMachineTouchEnabled();

    // QX_TOUCHSCREEN's answer: 1 or 0, -1 when the value is neither (or
    // there is none).
    static int touchScreenFromEnvironment(const char* value);

private:
    bool m_isTouchEnabled;
};

} // namespace Receiver
