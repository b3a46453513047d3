/*
 * Binds one codec property key to overrides for showing, enabling, applying and storing its value.
 */
#pragma once
// The handler of the setting "ImageCodec.IsBoostEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ImageCodecIsBoostEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "ImageCodec.IsBoostEnabled";

    explicit ImageCodecIsBoostEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    // Has no effect while "ImageCodec.IsMutable" is false.
    void enableUi(bool enabled) override;
    // Reaches connected sessions only.
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
