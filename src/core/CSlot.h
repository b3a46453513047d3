#pragma once
// A slot that calls one member function of one object with the signal's
// arguments: KvrUtils::CSlot<T, A1..A4>(object, &T::member).
#include "core/CSignal.h"
#include "core/CSlotBase.h"

#include <utility>

namespace KvrUtils {

namespace SignalDetail {

template <class T, class Base, class List> class MemberSlot;

template <class T, class Base, class... Args> class MemberSlot<T, Base, TypeList<Args...>> : public Base
{
public:
    typedef void (T::*Method)(Args...);

    MemberSlot(T* object, Method method) : m_object(object), m_method(method) {}

    void invoke(Args... args) override { (m_object->*m_method)(std::forward<Args>(args)...); }

private:
    T* m_object;
    Method m_method;
};

} // namespace SignalDetail

template <class T, class A1 = void, class A2 = void, class A3 = void, class A4 = void>
class CSlot
    : public SignalDetail::MemberSlot<T, CSlotBase<A1, A2, A3, A4>, SignalDetail::Arguments<A1, A2, A3, A4>>
{
    typedef SignalDetail::MemberSlot<T, CSlotBase<A1, A2, A3, A4>, SignalDetail::Arguments<A1, A2, A3, A4>>
        MemberSlot;

public:
    typedef typename MemberSlot::Method Method;

    CSlot(T* object, Method method) : MemberSlot(object, method) {}
    // Disconnects while invoke still reaches the object.
    ~CSlot() override { this->disconnectAll(); }
};

} // namespace KvrUtils
