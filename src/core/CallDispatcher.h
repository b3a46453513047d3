#pragma once
// Implements the call operator of iFunctor<R, TList> once for every arity: it hands the arguments to
// Derived::invoke, so that each functor writes its call once as a template.
#include "core/iFunctor.h"

namespace nFunctor {
namespace Private {

template <class Derived, class R, class TList> class CallDispatcher;

template <class Derived, class R>
class CallDispatcher<Derived, R, nType::NullType> : public iFunctor<R, nType::NullType>
{
public:
    R operator()() override { return static_cast<Derived&>(*this).invoke(); }
};

template <class Derived, class R, class P1>
class CallDispatcher<Derived, R, nType::Typelist<P1, nType::NullType>>
    : public iFunctor<R, nType::Typelist<P1, nType::NullType>>
{
public:
    R operator()(P1 p1) override { return static_cast<Derived&>(*this).invoke(p1); }
};

} // namespace Private
} // namespace nFunctor
