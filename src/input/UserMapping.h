#pragma once
// One of the user's gesture-to-action mappings: the response run when the
// gesture finishes.
#include "input/IGestureResponse.h"

#include <memory>

namespace Receiver {

struct UserMapping
{
    int gestureId = 0;
    std::shared_ptr<IGestureResponse> response;
};

} // namespace Receiver
