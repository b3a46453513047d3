#pragma once
// Value handle of a functor: owns one implementation, copies by cloning it and forwards calls to it.
#include "core/BadCallableEntity.h"
#include "core/CallDispatcher.h"
#include "core/Functor.h"
#include "core/Typelist.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace nFunctor {

template <class R, class TList, class Policy = nType::EmptyType>
class GenericFunctor : public Private::CallDispatcher<GenericFunctor<R, TList, Policy>, R, TList>,
                       public Policy
{
    using Base = Private::CallDispatcher<GenericFunctor, R, TList>;

public:
    using Impl = iFunctor<R, TList>;

    // Calls a member function on an object; owns neither.
    template <class ObjectPtr, class MemberFunction>
    class MemberFunctionWrapper
        : public Private::CallDispatcher<MemberFunctionWrapper<ObjectPtr, MemberFunction>, R, TList>
    {
    public:
        // Throws BadCallableEntity when the object pointer is null.
        MemberFunctionWrapper(const ObjectPtr& object, MemberFunction function)
            : m_object(object), m_function(function)
        {
            if (!m_object) {
                throw BadCallableEntity();
            }
        }

        MemberFunctionWrapper* clone() const override { return new MemberFunctionWrapper(*this); }

    private:
        friend class Private::CallDispatcher<MemberFunctionWrapper, R, TList>;

        template <class... Args> R invoke(Args&... args) { return ((*m_object).*m_function)(args...); }

        ObjectPtr m_object;
        MemberFunction m_function;
    };

    // Calls function on object. The implementation is null when it could not be allocated.
    template <class ObjectPtr, class MemberFunction,
              std::enable_if_t<std::is_member_function_pointer_v<MemberFunction>, int> = 0>
    GenericFunctor(const ObjectPtr& object, MemberFunction function)
        : m_impl(new (std::nothrow) MemberFunctionWrapper<ObjectPtr, MemberFunction>(object, function))
    {
    }

    // Forwards to another callable of the same signature, which is not owned.
    template <class CallablePtr, std::enable_if_t<std::is_pointer_v<CallablePtr>, int> = 0>
    explicit GenericFunctor(CallablePtr callable)
        : m_impl(new (std::nothrow) Functor<CallablePtr, R, TList>(callable))
    {
    }

    // Takes ownership of an implementation (a binder, for instance); it may be null.
    explicit GenericFunctor(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

    GenericFunctor(const GenericFunctor& other)
        : Base(other), Policy(other), m_impl(other.m_impl ? other.m_impl->clone() : nullptr)
    {
    }

    GenericFunctor& operator=(const GenericFunctor& other)
    {
        GenericFunctor copy(other);
        std::swap(m_impl, copy.m_impl);
        return *this;
    }

    GenericFunctor* clone() const override { return new GenericFunctor(*this); }

private:
    friend Base;

    // Throws BadCallableEntity when there is no implementation.
    template <class... Args> R invoke(Args&... args)
    {
        if (!m_impl) {
            throw BadCallableEntity();
        }
        return (*m_impl)(args...);
    }

    std::unique_ptr<Impl> m_impl;
};

} // namespace nFunctor
