/*
 * Builds the linear ramp and supplies the default gamma answer and the XRandR provider.
 */
#include "platform/DisplayProvider.h"

#include "platform/XRandrDisplays.h"

namespace Platform {

GammaRamp linearGammaRamp()
{
    GammaRamp ramp{};
    // Index 300 is green entry 44 and gets 44 * 256 = 11264.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint16_t>((i % 256) * 256);
    return ramp;
}

DisplayProvider::~DisplayProvider() = default;

GammaResult DisplayProvider::getGammaRamp(const std::string&, GammaRamp&)
{
    return GammaResult::Failed;
}

std::shared_ptr<DisplayProvider> createDisplayProvider()
{
    return std::make_shared<XRandrDisplays>();
}

} // namespace Platform
