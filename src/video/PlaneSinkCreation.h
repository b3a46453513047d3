#pragma once
// Registers a plane sink under its session id and runs its init; a sink
// whose init fails is taken out of the registry again before the failure
// passes on.
#include "core/ZindraRegistry.h"

#include <cstdint>
#include <memory>

namespace MediaStream {

template <typename Sink> std::shared_ptr<Sink> createPlaneSink(int32_t sessionId, Sink* sink)
{
    std::shared_ptr<Sink> created = Sink::createById(sessionId, sink);
    try {
        created->init(created);
    } catch (...) {
        Zindra::ZindraRegistry::instance()->removeById<Sink>(sessionId);
        throw;
    }
    return created;
}

} // namespace MediaStream
