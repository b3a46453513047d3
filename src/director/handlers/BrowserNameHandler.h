#pragma once
// The handler of the setting "Browser.Name".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class BrowserNameHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Browser.Name";

    explicit BrowserNameHandler(UIDirector* owner);
};

} // namespace Receiver
