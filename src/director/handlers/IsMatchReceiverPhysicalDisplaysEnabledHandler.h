#pragma once
// The handler of the setting "IsMatchReceiverPhysicalDisplaysEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsMatchReceiverPhysicalDisplaysEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsMatchReceiverPhysicalDisplaysEnabled";

    explicit IsMatchReceiverPhysicalDisplaysEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    // Only while matching the resolution is on.
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
