#pragma once
// The handler of the setting "Audio.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class AudioIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Audio.IsMutable";

    explicit AudioIsMutableHandler(UIDirector* owner);

    // The audio group: off without an audio output device.
    void enableUi(bool enabled) override;
};

} // namespace Receiver
