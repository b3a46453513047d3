#pragma once
// The handler of the setting "Experience.MinUpdateRate".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ExperienceMinUpdateRateHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Experience.MinUpdateRate";

    explicit ExperienceMinUpdateRateHandler(UIDirector* owner);
};

} // namespace Receiver
