#pragma once
// The one way from the call-back servant (its Ice calls and the threads it
// runs: decoder worker, resolution changer) into its session. The servant
// may outlive the session for as long as the Sender holds a call in it, so
// it never keeps the session itself: it keeps this gate, shared with the
// session, and takes a pass around each call into the session. The session
// closes the gate first thing in its destructor: close refuses every later
// pass and waits, with no time limit, until every pass taken has been given
// back, so no call can be inside the session once any of its members goes.
// A pass is held only across a short call into the session, never across a
// wait for the Sender or the GUI thread (that would hold up the close).
//
//   if (Receiver::SessionCallGate::Pass session = gate->enter())
//       session->markSyncPulse();
#include <condition_variable>
#include <mutex>

namespace Receiver {

class IReceiverSession;

class SessionCallGate
{
public:
    explicit SessionCallGate(IReceiverSession& session);
    SessionCallGate(const SessionCallGate&) = delete;
    SessionCallGate& operator=(const SessionCallGate&) = delete;

    class Pass
    {
    public:
        Pass(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass();

        // False once the gate is closed: the session is going or gone.
        explicit operator bool() const { return m_session != nullptr; }
        IReceiverSession* operator->() const { return m_session; }
        IReceiverSession& operator*() const { return *m_session; }

    private:
        friend class SessionCallGate;
        Pass(SessionCallGate* gate, IReceiverSession* session) : m_gate(gate), m_session(session) {}
        SessionCallGate* m_gate;
        IReceiverSession* m_session;
    };

    // A pass into the session; an empty one once the gate is closed. The
    // gate must outlive the pass.
    Pass enter();
    // Refuses every later pass, then waits until the passes out have all
    // come back. Never from a thread that holds a pass. Closing again
    // returns at once.
    void close();
    bool isClosed();

private:
    void leave();

    std::mutex m_mutex;
    std::condition_variable m_left;
    IReceiverSession* const m_session;
    int m_inside = 0;
    bool m_closed = false;
};

} // namespace Receiver
