#pragma once
// Abstract functor: clone and call. Argument lists of no type and of one type are supported.
#include "core/Typelist.h"
#include "core/iFunctorBase.h"

namespace nFunctor {

template <class R, class TList> class iFunctor;

template <class R> class iFunctor<R, nType::NullType> : public Private::iFunctorBase<R, nType::NullType>
{
public:
    virtual R operator()() = 0;
};

template <class R, class P1>
class iFunctor<R, nType::Typelist<P1, nType::NullType>>
    : public Private::iFunctorBase<R, nType::Typelist<P1, nType::NullType>>
{
public:
    virtual R operator()(P1 p1) = 0;
};

} // namespace nFunctor
