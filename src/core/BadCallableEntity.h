#pragma once
// Thrown when a functor is built on, or called through, a null pointer.
#include <stdexcept>

namespace nFunctor {

class BadCallableEntity : public std::runtime_error
{
public:
    BadCallableEntity() : std::runtime_error("Bad pointer value for nFunctor::CallableEntityType.") {}
};

} // namespace nFunctor
