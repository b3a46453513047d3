#pragma once
// Fixes the first argument of a functor: a callable over the remaining arguments that owns a clone of
// the functor and a copy of the argument.
#include "core/BadCallableEntity.h"
#include "core/CallDispatcher.h"

#include <memory>

namespace nFunctor {

template <class Fun, class R, class TList>
class BinderFirst : public Private::CallDispatcher<BinderFirst<Fun, R, TList>, R, typename TList::Tail>
{
    using Base = Private::CallDispatcher<BinderFirst, R, typename TList::Tail>;

public:
    using Bound = typename TList::Head;

    // Clones the functor and copies the argument; throws BadCallableEntity when the clone is missing.
    BinderFirst(const Fun& fun, const Bound& bound) : m_fun(fun.clone()), m_bound(bound)
    {
        if (!m_fun) {
            throw BadCallableEntity();
        }
    }

    BinderFirst(const BinderFirst& other) : Base(other), m_fun(other.m_fun->clone()), m_bound(other.m_bound)
    {
    }
    BinderFirst& operator=(const BinderFirst&) = delete;

    BinderFirst* clone() const override { return new BinderFirst(*this); }

private:
    friend Base;

    template <class... Args> R invoke(Args&... args) { return (*m_fun)(m_bound, args...); }

    std::unique_ptr<Fun> m_fun;
    Bound m_bound;
};

} // namespace nFunctor
