#pragma once
// The handler of the setting "MaxImageUpdateRequests".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class MaxImageUpdateRequestsHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "MaxImageUpdateRequests";

    explicit MaxImageUpdateRequestsHandler(UIDirector* owner);
};

} // namespace Receiver
