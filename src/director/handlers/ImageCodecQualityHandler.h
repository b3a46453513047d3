#pragma once
// The handler of the setting "ImageCodec.Quality".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ImageCodecQualityHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "ImageCodec.Quality";

    explicit ImageCodecQualityHandler(UIDirector* owner);
};

} // namespace Receiver
