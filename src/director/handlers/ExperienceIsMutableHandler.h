#pragma once
// The handler of the setting "Experience.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ExperienceIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Experience.IsMutable";

    explicit ExperienceIsMutableHandler(UIDirector* owner);

    // Whether some session's images arrive with a lossy codec (false without
    // sessions).
    virtual bool isAnySessionLossy();
};

} // namespace Receiver
