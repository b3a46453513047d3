#pragma once
// The handler of the setting "Network.Timeout.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class NetworkTimeoutIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Network.Timeout.IsMutable";

    explicit NetworkTimeoutIsMutableHandler(UIDirector* owner);

    void enableUi(bool enabled) override;
};

} // namespace Receiver
