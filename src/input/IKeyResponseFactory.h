#pragma once
// Builds the responses of the user's own gesture mappings: a key sequence,
// assembled press by release in one composite under construction (one at a
// time, GUI thread only), or a composite of sticky keys.
#include "input/IGestureResponse.h"

#include <memory>
#include <vector>

namespace Receiver {

class IKeyResponseFactory
{
public:
    using Response = std::shared_ptr<IGestureResponse>;

    virtual ~IKeyResponseFactory() = default;

    // Starts a new composite; one still under construction is dropped.
    virtual void beginCompositeResponse() = 0;
    virtual void addKeyPressResponse(unsigned virtualKey) = 0;
    virtual void addKeyReleaseResponse(unsigned virtualKey) = 0;
    // The composite under construction, empty without a begin.
    virtual Response endCompositeResponse() = 0;
    // One sticky key per key of the list, in list order.
    virtual Response createStickyKeyResponses(const std::vector<unsigned>& keys) = 0;
};

} // namespace Receiver
