#pragma once
// Hands out the user's gesture-to-action mappings, read afresh on each call.
#include "input/UserMapping.h"

#include <vector>

namespace Receiver {

class IGestureMappingProvider
{
public:
    virtual ~IGestureMappingProvider() = default;
    virtual std::vector<UserMapping> getUserMappings() = 0;
};

} // namespace Receiver
