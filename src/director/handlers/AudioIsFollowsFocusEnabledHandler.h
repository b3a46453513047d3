#pragma once
// The handler of the setting "Audio.IsFollowsFocusEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class AudioIsFollowsFocusEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Audio.IsFollowsFocusEnabled";

    explicit AudioIsFollowsFocusEnabledHandler(UIDirector* owner);
};

} // namespace Receiver
