#pragma once
// The handler of the setting "ImageCodec.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ImageCodecIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "ImageCodec.IsMutable";

    explicit ImageCodecIsMutableHandler(UIDirector* owner);
};

} // namespace Receiver
