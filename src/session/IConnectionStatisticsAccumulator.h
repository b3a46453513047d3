#pragma once
// Turns four ever-growing totals into what each gained since its last reading.
#include <cstdint>

namespace Utilities {

class IConnectionStatisticsAccumulator
{
public:
    virtual void update0(uint64_t reading) = 0;
    virtual void update1(uint64_t reading) = 0;
    virtual void update2(uint64_t reading) = 0;
    virtual void update3(uint64_t reading) = 0;
    virtual uint64_t getDelta0() = 0;
    virtual uint64_t getDelta1() = 0;
    virtual uint64_t getDelta2() = 0;
    virtual uint64_t getDelta3() = 0;
    virtual ~IConnectionStatisticsAccumulator() = default;
};

} // namespace Utilities
