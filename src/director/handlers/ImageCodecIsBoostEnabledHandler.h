#pragma once
// The handler of the setting "ImageCodec.IsBoostEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ImageCodecIsBoostEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "ImageCodec.IsBoostEnabled";

    explicit ImageCodecIsBoostEnabledHandler(UIDirector* owner);
};

} // namespace Receiver
