#pragma once
// A short history of the UDP transport's loss figures.
#include <cstdint>

namespace Utilities {

class IKeloUdpStatisticsAccumulator
{
public:
    virtual void addSample(uint16_t lossWithout, uint16_t lossWith) = 0;
    virtual uint16_t getMaxLoss() = 0;
    virtual bool isReadyToUpdateStatus() = 0;
    virtual bool isKeloUdpCorrectingLoss() = 0;
    virtual ~IKeloUdpStatisticsAccumulator() = default;
};

} // namespace Utilities
