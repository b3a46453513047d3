#pragma once
// The handler of the setting "Experience.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ExperienceIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Experience.IsMutable";

    explicit ExperienceIsMutableHandler(UIDirector* owner);
};

} // namespace Receiver
