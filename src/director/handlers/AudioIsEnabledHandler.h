#pragma once
// The handler of the setting "Audio.IsEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class AudioIsEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Audio.IsEnabled";

    explicit AudioIsEnabledHandler(UIDirector* owner);
};

} // namespace Receiver
