#pragma once
// The handler of the setting "Log.Level".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class LogLevelHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Log.Level";

    explicit LogLevelHandler(UIDirector* owner);
};

} // namespace Receiver
