#pragma once
// The handler of the setting "Log.Filename".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class LogFilenameHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Log.Filename";

    explicit LogFilenameHandler(UIDirector* owner);
};

} // namespace Receiver
