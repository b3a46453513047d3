#pragma once
// What the stream adapters use of their session.
#include "session/IConnectionStatisticsProvider.h"
#include "video/IDisplayModel.h"

#include <memory>

namespace Receiver {

class IStreamAdapterSession
{
public:
    virtual ~IStreamAdapterSession() = default;
    virtual IDisplayModel* getDisplayModel() = 0;
    virtual std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() = 0;
    virtual bool isConnected() = 0;
};

} // namespace Receiver
