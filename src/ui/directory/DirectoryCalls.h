#pragma once
// The enterprise directory client's two-way calls, made so that none holds
// the GUI thread: each goes out asynchronously and is waited for while the
// GUI thread's events go on being handled (in a local event loop, which the
// call's completion ends through a posted event); off the GUI thread, or
// without a Qt application, the wait is a plain one.
//
// cut() (any thread) cancels the calls in flight, closes the connections
// they went out on and fails every later call at once with
// Ice::InvocationCanceledException; a termination signal cuts (the object
// adds its cut to Receiver::InterruptCuts for its lifetime), and so does the
// end of the application's event loops (QCoreApplication::exit) while a
// call is waited for. A deadline, while one is set, bounds each wait: a
// call still under way then is cancelled and fails with
// Ice::InvocationTimeoutException, and one asked after it fails so at once.
//
//   DirectoryCalls calls;
//   const Ice::StringSeq names = calls.through().call(session,
//       [&](const Ice::CallbackPtr& done) { return session->begin_lookupMySystems(done); },
//       [&](const Ice::AsyncResultPtr& call) { return session->end_lookupMySystems(call); });
#include "app/SenderCallCut.h"

#include <Ice/Ice.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace Receiver {

class DirectoryCalls
{
public:
    DirectoryCalls();
    ~DirectoryCalls();

    DirectoryCalls(const DirectoryCalls&) = delete;
    DirectoryCalls& operator=(const DirectoryCalls&) = delete;

    // What the calls go through: each call's connection is opened and
    // watched, and the call itself waited for, as described above.
    SenderCallCut through();

    // Cancels every call and closes their connections; later calls fail at
    // once. Any thread; never waits for the service.
    void cut();
    // The program's end: its calls (the settings save, the session's end)
    // go out after a cut made before the first of them asked for this (the
    // termination signal that ended the run). A cut made since (a signal
    // during the end's calls) is for good: asking again lifts nothing.
    void openForExit();
    // Forgets the connections watched so far: their communicator is gone.
    void forgetConnections();

    // The waits of the calls made from now on end at the deadline; once it
    // has passed, a call is not begun.
    void setDeadline(std::chrono::steady_clock::time_point deadline);
    void clearDeadline();

private:
    struct Completion;

    Ice::AsyncResultPtr wait(const SenderCallCut::Begin& begin);
    void watch(const Ice::ConnectionPtr& connection);
    // Waits for the completion, the deadline (when there is one) or an end
    // of the event loops from outside; true once the call completed.
    static bool waitFor(Completion& completion, bool hasDeadline, std::chrono::steady_clock::time_point deadline);

    std::mutex m_mutex;
    bool m_cut = false;
    bool m_openedForExit = false;
    bool m_hasDeadline = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::vector<Ice::AsyncResultPtr> m_inFlight;
    std::vector<Ice::ConnectionPtr> m_connections;
    int m_interruptCut = 0;
};

} // namespace Receiver
