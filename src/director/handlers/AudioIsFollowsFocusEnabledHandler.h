#pragma once
// The handler of the setting "Audio.IsFollowsFocusEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class AudioIsFollowsFocusEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Audio.IsFollowsFocusEnabled";

    explicit AudioIsFollowsFocusEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    // Only with two sessions or more.
    void enableUi(bool enabled) override;
    // On: only the focused window's connected session plays, when a window
    // has the focus. Off: every session's audio follows "Audio.IsEnabled".
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
