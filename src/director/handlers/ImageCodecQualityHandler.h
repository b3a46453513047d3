#pragma once
// The handler of the setting "ImageCodec.Quality".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ImageCodecQualityHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "ImageCodec.Quality";

    explicit ImageCodecQualityHandler(UIDirector* owner);

    // Every display window's quality slider, then the settings page.
    void updateUi(int value) override;
    void enableUi(bool enabled) override;
    // Every connected session's codec gets the quality.
    void updateDomain(int value) override;
    // Lowers "Experience.MinImageQuality" to the new quality when it was higher.
    void updateProperty(int value) override;
};

} // namespace Receiver
