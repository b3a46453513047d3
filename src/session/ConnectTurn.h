#pragma once
// The turn of the connect and reconnect sequences: one sequence at a time in
// the whole process. The wait for the turn ends as soon as the waiting
// thread's cancel comes (the cancel wakes the waiters), so that a session
// can end while another one holds the turn. The turn is not a lock of the
// session lock order: it is held across Sender calls, and nothing waits for
// it but a thread that may be cancelled.
//
//   Receiver::ConnectTurn::Holder turn(calls);   // calls: the thread's SenderCallWatch
//   if (!turn)
//       return;                                   // cancelled while waiting
//   ... the sequence ...
//
//   calls.cancel();                               // any thread
//   Receiver::ConnectTurn::process().wakeWaiters();
#include <condition_variable>
#include <mutex>

namespace Receiver {

class SenderCallWatch;

class ConnectTurn
{
public:
    // The process's turn.
    static ConnectTurn& process();

    ConnectTurn() = default;
    ConnectTurn(const ConnectTurn&) = delete;
    ConnectTurn& operator=(const ConnectTurn&) = delete;

    // Waits for the turn unless the cancel comes first; true when taken.
    bool take(const SenderCallWatch& cancel);
    void give();
    // Has every waiter look at its cancel again; call it after a cancel.
    void wakeWaiters();

    // Holds the turn, once it is taken, until it goes.
    class Holder
    {
    public:
        explicit Holder(const SenderCallWatch& cancel, ConnectTurn& turn = process())
            : m_turn(turn), m_taken(turn.take(cancel))
        {
        }
        ~Holder()
        {
            if (m_taken)
                m_turn.give();
        }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        // False when the cancel came first.
        explicit operator bool() const { return m_taken; }

    private:
        ConnectTurn& m_turn;
        const bool m_taken;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taken = false;
};

} // namespace Receiver
