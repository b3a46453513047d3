/*
 * Declares the int handler that shows the audio quality, enables its widget, passes the value on
 * and takes back an edited one, each in its own override.
 */
#pragma once
// The handler of the setting "Audio.Quality".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class AudioQualityHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Audio.Quality";

    explicit AudioQualityHandler(UIDirector* owner);

    void updateUi(int value) override;
    void enableUi(bool enabled) override;
    void updateDomain(int value) override;
    void updateProperty(int value) override;
};

} // namespace Receiver
