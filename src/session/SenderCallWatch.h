#pragma once
// The cancel of one session thread's calls to the Sender, shared by the
// connect, reconnect, connection-status and authentication threads. Before
// each call the thread tells it the connection the call goes out on (watch;
// for a proxy it opens the connection itself, asynchronously, so that a
// Sender that holds up the opening is cut too), and it waits for an
// asynchronous call or pauses only through it (waitFor, pause). cancel, from
// any thread, closes the connection watched, cancels the asynchronous call
// waited for and ends every wait, so that the thread's call fails at once.
// From the cancel on, a connection watched is closed at once and the watch
// throws Ice::ConnectionManuallyClosedException: the call does not go out.
// A routed proxy's connection is the router's, shared by every session: it
// is never watched here. The object takes only its own lock, which nothing
// holds across a call or a wait for anything else, so a cancel never waits.
// A twoway call through call() is cut on a routed proxy as well: it goes out
// asynchronously and is waited for here, and the cancel cancels it (it ends
// at once on this side; the router's connection stays open). The cut's send
// starts calls that nothing waits for; the cancel cancels those in flight.
//
//   Receiver::SenderCallWatch calls("ConnectThread");
//   calls.watch(display);                        // the thread
//   properties = display->getDisplayProperties();
//   ...
//   calls.cancel();                              // any thread
#include "app/SenderCallCut.h"

#include <Ice/Ice.h>
#include <IceUtil/Handle.h>

#include <chrono>
#include <functional>
#include <string>

namespace Receiver {

class SenderCallWatch
{
public:
    // The owner names the thread in the log.
    explicit SenderCallWatch(std::string owner);
    ~SenderCallWatch();
    SenderCallWatch(const SenderCallWatch&) = delete;
    SenderCallWatch& operator=(const SenderCallWatch&) = delete;

    // Cuts the call under way and every later one until reset.
    void cancel();
    bool isCancelled() const;
    // Takes calls again (a new authentication of the same runner).
    void reset();

    // The connection the thread's next call goes out on.
    void watch(const Ice::ConnectionPtr& connection);
    // The connection the proxy's next call goes out on, opened here when
    // there is none yet; nothing for a null or routed proxy.
    void watch(const Ice::ObjectPrx& proxy);
    // watch(connection) as the functions that open their own connections
    // take it; it may outlive this object (it then does nothing).
    std::function<void(const Ice::ConnectionPtr&)> asFunction() const;
    // The same with a wait through this watch, for the functions that make
    // calls for the thread; it may outlive this object.
    SenderCallCut cut() const;
    // The thread's calls from here on are not its own to cut.
    void clear();

    // For an asynchronous call: the completion that wakes waitFor.
    Ice::CallbackPtr completion() const;
    // Waits until the asynchronous call (begun with completion()) has
    // completed, unless a cancel comes first, which cancels the call; true
    // when it completed with no cancel seen (a call that a closed connection
    // ended after the cancel counts as cancelled).
    bool waitFor(const Ice::AsyncResultPtr& call);
    // Waits for the time unless a cancel comes first; false when cancelled.
    bool pause(std::chrono::milliseconds time);

    // A twoway call that the cancel cuts whatever connection it goes out
    // on: the proxy is watched, begin(completion) starts the call and
    // end(call) takes its outcome once it completed. A cancel first throws
    // Ice::InvocationCanceledException.
    //   const int timeout = calls.call(sender,
    //       [&](const Ice::CallbackPtr& done) { return sender->begin_getSyncTimeout(done); },
    //       [&](const Ice::AsyncResultPtr& call) { return sender->end_getSyncTimeout(call); });
    template <class Begin, class End>
    auto call(const Ice::ObjectPrx& proxy, Begin begin, End end) -> decltype(end(Ice::AsyncResultPtr()))
    {
        watch(proxy);
        const Ice::AsyncResultPtr started = begin(completion());
        if (!waitFor(started))
            throw Ice::InvocationCanceledException(__FILE__, __LINE__);
        return end(started);
    }

private:
    class State;
    const IceUtil::Handle<State> m_state;
};

} // namespace Receiver
