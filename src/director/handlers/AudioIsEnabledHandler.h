#pragma once
// The handler of the setting "Audio.IsEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class AudioIsEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Audio.IsEnabled";

    explicit AudioIsEnabledHandler(UIDirector* owner);

    // The box mutes: it shows the inverse of the setting.
    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    // One session: its audio. Audio following the focus: the focused
    // window's session only. Otherwise every session's audio.
    void updateDomain(bool value) override;
    // Stores the inverse of the mute box.
    void updateProperty(bool value) override;
};

} // namespace Receiver
