/*
 * Turns running counter readings into gains per channel: each updateN() stores the gain that the
 * matching getDeltaN() returns until the next update.
 */
#include "session/ConnectionStatisticsAccumulator.h"

namespace Utilities {

void ConnectionStatisticsAccumulator::update(Channel& channel, uint64_t reading)
{
    // Readings 100, 250, 40, 90 give gains 100, 150, 0, 50: the first counts from zero, and a
    // lower reading becomes the new base. The test also keeps the unsigned subtraction from
    // wrapping.
    channel.delta = reading >= channel.last ? reading - channel.last : 0;
    channel.last = reading;
}

void ConnectionStatisticsAccumulator::update0(uint64_t reading)
{
    update(m_channels[0], reading);
}

void ConnectionStatisticsAccumulator::update1(uint64_t reading)
{
    update(m_channels[1], reading);
}

void ConnectionStatisticsAccumulator::update2(uint64_t reading)
{
    update(m_channels[2], reading);
}

void ConnectionStatisticsAccumulator::update3(uint64_t reading)
{
    update(m_channels[3], reading);
}

uint64_t ConnectionStatisticsAccumulator::getDelta0()
{
    return m_channels[0].delta;
}

uint64_t ConnectionStatisticsAccumulator::getDelta1()
{
    return m_channels[1].delta;
}

uint64_t ConnectionStatisticsAccumulator::getDelta2()
{
    return m_channels[2].delta;
}

uint64_t ConnectionStatisticsAccumulator::getDelta3()
{
    return m_channels[3].delta;
}

} // namespace Utilities
