#pragma once
// The handler of the setting "ImageCodec.IsH264Enabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsReduceBandwidthHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "ImageCodec.IsH264Enabled";

    explicit IsReduceBandwidthHandler(UIDirector* owner);
};

} // namespace Receiver
