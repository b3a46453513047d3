#pragma once
// Forwards calls to another callable of the same signature, which it does not own.
#include "core/BadCallableEntity.h"
#include "core/CallDispatcher.h"

namespace nFunctor {

template <class CallablePtr, class R, class TList>
class Functor : public Private::CallDispatcher<Functor<CallablePtr, R, TList>, R, TList>
{
public:
    // Throws BadCallableEntity when the pointer is null.
    explicit Functor(CallablePtr callable) : m_callable(callable)
    {
        if (!m_callable) {
            throw BadCallableEntity();
        }
    }

    // The clone points to the same callable.
    Functor* clone() const override { return new Functor(*this); }

private:
    friend class Private::CallDispatcher<Functor, R, TList>;

    template <class... Args> R invoke(Args&... args) { return (*m_callable)(args...); }

    CallablePtr m_callable;
};

} // namespace nFunctor
