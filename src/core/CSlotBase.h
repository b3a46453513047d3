#pragma once
// The abstract side of a slot for KvrUtils::CSignal: invoke with the signal's
// argument types (up to four; unused positions are void), and the list of
// signals the slot is connected to, guarded by the slot's own mutex.
//
// Either side may be destroyed first; the other forgets it. The owner of a
// slot calls disconnectAll before the parts that invoke uses are destroyed.
#include "core/CMutex.h"
#include "core/CMutexLock.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace KvrUtils {

template <class A1, class A2, class A3, class A4> class CSignal;

namespace SignalDetail {

template <class... Ts> struct TypeList
{
};

// The argument types without the unused (void) positions.
template <class Done, class... Rest> struct DropVoid;

template <class... Done> struct DropVoid<TypeList<Done...>>
{
    typedef TypeList<Done...> type;
};

template <class... Done, class T, class... Rest>
struct DropVoid<TypeList<Done...>, T, Rest...> : DropVoid<TypeList<Done..., T>, Rest...>
{
};

template <class... Done, class... Rest>
struct DropVoid<TypeList<Done...>, void, Rest...> : DropVoid<TypeList<Done...>, Rest...>
{
};

template <class A1, class A2, class A3, class A4>
using Arguments = typename DropVoid<TypeList<>, A1, A2, A3, A4>::type;

// Declares invoke with the given argument types.
template <class List> class Invocable;

template <class... Args> class Invocable<TypeList<Args...>>
{
public:
    virtual ~Invocable() = default;
    virtual void invoke(Args... args) = 0;
};

// Waits a moment before a lock is tried again.
inline void backOff(unsigned attempt)
{
    if (attempt < 64) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace SignalDetail

template <class A1 = void, class A2 = void, class A3 = void, class A4 = void>
class CSlotBase : public SignalDetail::Invocable<SignalDetail::Arguments<A1, A2, A3, A4>>
{
public:
    typedef CSignal<A1, A2, A3, A4> Signal;

    CSlotBase() = default;
    ~CSlotBase() override { disconnectAll(); }

    CSlotBase(const CSlotBase&) = delete;
    CSlotBase& operator=(const CSlotBase&) = delete;

    // Records a signal this slot is connected to (once).
    void addSignal(Signal* signal)
    {
        CMutexLock lock(m_mutex);
        if (std::find(m_signals.begin(), m_signals.end(), signal) == m_signals.end()) {
            m_signals.push_back(signal);
        }
    }

    // Removes this slot from every signal it is connected to. Waits while one of
    // them is being emitted on another thread.
    void disconnectAll()
    {
        // Connecting and destroying a signal take the signal's mutex before the
        // slot's. Here the slot's mutex is held first, so a signal's mutex is
        // only tried: when it is busy the slot's mutex is let go so that the
        // other side can finish, and the attempt is repeated. A signal found in
        // the list while the slot's mutex is held has not been destroyed yet.
        unsigned attempt = 0;
        for (;;) {
            {
                CMutexLock lock(m_mutex);
                if (m_signals.empty()) {
                    return;
                }
                Signal* signal = m_signals.back();
                if (signal->m_mutex.tryLock()) {
                    signal->removeSlot(this);
                    signal->m_mutex.unlock();
                    m_signals.pop_back();
                    attempt = 0;
                    continue;
                }
            }
            SignalDetail::backOff(attempt++);
        }
    }

private:
    friend class CSignal<A1, A2, A3, A4>;

    // Called by a signal that is being destroyed, with the signal's mutex held.
    void removeSignal(Signal* signal)
    {
        CMutexLock lock(m_mutex);
        m_signals.erase(std::remove(m_signals.begin(), m_signals.end(), signal), m_signals.end());
    }

    CMutex m_mutex;
    std::vector<Signal*> m_signals;
};

} // namespace KvrUtils

// The slot's members use the signal's.
#include "core/CSignal.h"
