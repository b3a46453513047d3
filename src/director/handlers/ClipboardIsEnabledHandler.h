#pragma once
// The handler of the setting "Clipboard.IsEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ClipboardIsEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Clipboard.IsEnabled";

    explicit ClipboardIsEnabledHandler(UIDirector* owner);
};

} // namespace Receiver
