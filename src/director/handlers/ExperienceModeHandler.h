#pragma once
// The handler of the setting "Experience.Mode".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class ExperienceModeHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Experience.Mode";

    explicit ExperienceModeHandler(UIDirector* owner);
};

} // namespace Receiver
