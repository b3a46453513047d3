#pragma once
// Root of every functor.

namespace nFunctor {

class bFunctor
{
public:
    virtual ~bFunctor() = default;
};

} // namespace nFunctor
