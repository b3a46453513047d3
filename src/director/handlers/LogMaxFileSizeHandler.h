#pragma once
// The handler of the setting "Log.MaxFileSize".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class LogMaxFileSizeHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Log.MaxFileSize";

    explicit LogMaxFileSizeHandler(UIDirector* owner);
};

} // namespace Receiver
