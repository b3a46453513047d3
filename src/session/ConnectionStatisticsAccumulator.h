#pragma once
// Four independent channels, each the last reading and the gain since the
// one before; a reading below the last (a reset) gains 0. GUI thread only.
#include "session/IConnectionStatisticsAccumulator.h"

#include <array>

namespace Utilities {

class ConnectionStatisticsAccumulator : public IConnectionStatisticsAccumulator
{
public:
    void update0(uint64_t reading) override;
    void update1(uint64_t reading) override;
    void update2(uint64_t reading) override;
    void update3(uint64_t reading) override;
    uint64_t getDelta0() override;
    uint64_t getDelta1() override;
    uint64_t getDelta2() override;
    uint64_t getDelta3() override;

private:
    struct Channel
    {
        uint64_t last = 0;
        uint64_t delta = 0;
    };
    void update(Channel& channel, uint64_t reading);

    std::array<Channel, 4> m_channels;
};

} // namespace Utilities
