/*
 * Declares the stereo setting's handler, which overrides both directions: setting to panel and
 * sessions, and panel edit back to the property under kKey.
 */
#pragma once
// The handler of the setting "Audio.IsInStereo".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class AudioIsInStereoHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Audio.IsInStereo";

    explicit AudioIsInStereoHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
