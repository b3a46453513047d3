#include "platform/DisplayProvider.h"

#include "platform/XRandrDisplays.h"

namespace Platform {

DisplayProvider::~DisplayProvider() = default;

std::shared_ptr<DisplayProvider> createDisplayProvider()
{
    return std::make_shared<XRandrDisplays>();
}

} // namespace Platform
