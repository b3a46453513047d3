#pragma once
// A provider without user mappings.
#include "input/IGestureMappingProvider.h"

namespace Receiver {

class EmptyGestureMappingProvider : public IGestureMappingProvider
{
public:
    std::vector<UserMapping> getUserMappings() override { return {}; }
};

} // namespace Receiver
