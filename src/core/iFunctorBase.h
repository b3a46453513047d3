#pragma once
// Abstract base of all functors with one signature: result R, argument list TList.
#include "core/bFunctor.h"

namespace nFunctor {

template <class R, class TList> class iFunctor;

namespace Private {

template <class R, class TList> class iFunctorBase : public bFunctor
{
public:
    // Returns a new heap copy of this functor; the caller owns it.
    virtual iFunctor<R, TList>* clone() const = 0;
};

} // namespace Private
} // namespace nFunctor
