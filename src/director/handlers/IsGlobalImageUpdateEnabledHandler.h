#pragma once
// The handler of the setting "IsGlobalImageUpdateEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsGlobalImageUpdateEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsGlobalImageUpdateEnabled";

    explicit IsGlobalImageUpdateEnabledHandler(UIDirector* owner);

    // On: every session shows whole image updates only.
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
