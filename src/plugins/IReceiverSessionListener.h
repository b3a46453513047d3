#pragma once
// The receiver session's listener; nothing beyond its base.
#include "plugins/ISessionListener.h"

namespace KvrPlugin {

class IReceiverSessionListener : public ISessionListener
{
public:
    ~IReceiverSessionListener() override = default;
};

} // namespace KvrPlugin
