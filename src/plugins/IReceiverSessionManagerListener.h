#pragma once
// The receiver's session-manager listener; nothing beyond its base.
#include "plugins/ISessionManagerListener.h"

namespace KvrPlugin {

class IReceiverSessionManagerListener : public ISessionManagerListener
{
public:
    ~IReceiverSessionManagerListener() override = default;
};

} // namespace KvrPlugin
