#pragma once
// The Ice identity of a stream id that the Sender returned. Ids are taken
// only when they come back unchanged from the identity: an id that Ice would
// read differently (escapes, a category split, endpoint text) is refused.
#include <Ice/Identity.h>

#include <string>

namespace MediaStream {

class PlaneIdentity
{
public:
    // Throws std::invalid_argument naming the id when it does not round-trip.
    static Ice::Identity fromPlaneId(const std::string& planeId);
};

} // namespace MediaStream
