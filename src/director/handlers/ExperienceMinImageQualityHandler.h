#pragma once
// The handler of the setting "Experience.MinImageQuality".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ExperienceMinImageQualityHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Experience.MinImageQuality";

    explicit ExperienceMinImageQualityHandler(UIDirector* owner);
};

} // namespace Receiver
