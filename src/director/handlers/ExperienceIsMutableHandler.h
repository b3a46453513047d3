#pragma once
// The handler of the setting "Experience.IsMutable".
#include "director/UIDirectorHandlerBool.h"

#include <optional>

namespace Receiver {

class ExperienceIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Experience.IsMutable";

    explicit ExperienceIsMutableHandler(UIDirector* owner);

    // Whether some session's images arrive with a lossy codec (false without
    // sessions).
    virtual bool isAnySessionLossy();
    // What the minimum image quality and update rate widgets show: none
    // while the group is locked or no session is lossy (they are left
    // alone), else whether the mode adjusts the image quality and the
    // settings page allows it.
    std::optional<bool> adjustableMemberEnabled();
};

} // namespace Receiver
