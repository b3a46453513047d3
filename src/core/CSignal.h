#pragma once
// A signal for objects outside Qt with up to four argument types (unused
// positions are void). emit calls every connected slot synchronously on the
// emitting thread, in the order the slots were first connected, while the
// signal's mutex is held; the mutex is recursive, so a slot may emit or connect
// the same signal again. An exception from a slot ends the emission and reaches
// the emitter. Slots are disconnected with CSlotBase::disconnectAll.
#include "core/CMutex.h"
#include "core/CMutexLock.h"
#include "core/CSlotBase.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// Qt's `emit` keyword is an empty macro that would erase the member emit below
// and every call of it. Code that includes this header writes Q_EMIT for Qt
// signals.
#ifndef QT_NO_EMIT
#define QT_NO_EMIT
#endif
#undef emit

namespace KvrUtils {

namespace SignalDetail {

// Declares emit with the given argument types.
template <class Signal, class List> class Emitter;

template <class Signal, class... Args> class Emitter<Signal, TypeList<Args...>>
{
public:
    void emit(Args... args) { static_cast<Signal*>(this)->emitToSlots(args...); }
};

} // namespace SignalDetail

template <class A1 = void, class A2 = void, class A3 = void, class A4 = void>
class CSignal : public SignalDetail::Emitter<CSignal<A1, A2, A3, A4>, SignalDetail::Arguments<A1, A2, A3, A4>>
{
public:
    typedef CSlotBase<A1, A2, A3, A4> Slot;

    CSignal() = default;

    virtual ~CSignal() { disconnectAll(); }

    CSignal(const CSignal&) = delete;
    CSignal& operator=(const CSignal&) = delete;

    // Appends the slot unless it is connected already.
    void connect(Slot* slot)
    {
        if (slot == nullptr) {
            return;
        }
        CMutexLock lock(m_mutex);
        if (std::find(m_slots.begin(), m_slots.end(), slot) != m_slots.end()) {
            return;
        }
        m_slots.push_back(slot);
        slot->addSignal(this);
    }

    // Removes every connected slot (each forgets this signal).
    void disconnectAll()
    {
        CMutexLock lock(m_mutex);
        for (Slot* slot : m_slots) {
            slot->removeSignal(this);
        }
        m_slots.clear();
    }

private:
    friend class SignalDetail::Emitter<CSignal, SignalDetail::Arguments<A1, A2, A3, A4>>;
    friend class CSlotBase<A1, A2, A3, A4>;

    template <class... Ps> void emitToSlots(Ps&... args)
    {
        CMutexLock lock(m_mutex);
        // The list may change while a slot runs on this thread (a slot that
        // connects or disconnects): go on after the slot just called.
        std::size_t index = 0;
        while (index < m_slots.size()) {
            Slot* current = m_slots[index];
            current->invoke(args...);
            if (index < m_slots.size() && m_slots[index] == current) {
                ++index;
                continue;
            }
            auto found = std::find(m_slots.begin(), m_slots.end(), current);
            if (found != m_slots.end()) {
                index = static_cast<std::size_t>(found - m_slots.begin()) + 1;
            }
        }
    }

    // Called by a slot with this signal's mutex held.
    void removeSlot(Slot* slot)
    {
        m_slots.erase(std::remove(m_slots.begin(), m_slots.end(), slot), m_slots.end());
    }

    CMutex m_mutex;
    std::vector<Slot*> m_slots;
};

} // namespace KvrUtils
