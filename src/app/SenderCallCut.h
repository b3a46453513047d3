#pragma once
// What a thread hands to the functions that call the Sender for it, so that
// its cancel cuts their calls (Receiver::SenderCallWatch::cut gives one):
// watch is told the connection of each call before the call goes out (the
// cancel closes it), and wait starts an asynchronous call and waits for it
// unless the cancel comes first, which cancels the call; send starts an
// asynchronous call that nothing waits for and that the cancel cancels while
// it is in flight. An empty one cuts nothing: the calls wait as Ice lets
// them.
//
//   const Ice::ConnectionPtr connection = cut.open(proxy);   // the opening, cut too
//   cut(connection);                                           // watched
//   const std::string id = cut.call(proxy,                     // a twoway call, cut
//       [&](const Ice::CallbackPtr& done) { return proxy->begin_getId(done); },
//       [&](const Ice::AsyncResultPtr& call) { return proxy->end_getId(call); });
//   cut.call([&](const Ice::CallbackPtr& done) { return plane->begin_pause(done); },
//            [&](const Ice::AsyncResultPtr& call) { plane->end_pause(call); });
//   cut.send([&](const Ice::CallbackPtr& done) { return mouse->begin_handleMouseEvent(event, done); },
//            completed);                                       // not waited for
#include <Ice/Ice.h>
#include <IceUtil/Shared.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace Receiver {

struct SenderCallCut
{
    // Starts the call with the completion given (begin) and answers it once
    // completed; throws Ice::InvocationCanceledException once cancelled.
    using Begin = std::function<Ice::AsyncResultPtr(const Ice::CallbackPtr& completion)>;
    using Wait = std::function<Ice::AsyncResultPtr(const Begin& begin)>;
    // Starts an asynchronous call that the cancel cancels while in flight:
    // begin starts it with the completion given, which hands the outcome on
    // to the caller's (completed). Once cancelled it throws
    // Ice::InvocationCanceledException and starts nothing.
    using Send = std::function<void(const Begin& begin, const Ice::CallbackPtr& completed)>;

    SenderCallCut() = default;
    // A watch alone, as callers that only close connections give it.
    template <class Watch, class = std::enable_if_t<!std::is_same<std::decay_t<Watch>, SenderCallCut>::value>>
    SenderCallCut(Watch watch) : watch(std::move(watch))
    {
    }
    SenderCallCut(std::function<void(const Ice::ConnectionPtr&)> watch, Wait wait, Send send = nullptr)
        : watch(std::move(watch)), wait(std::move(wait)), send(std::move(send))
    {
    }

    explicit operator bool() const { return static_cast<bool>(watch); }
    void operator()(const Ice::ConnectionPtr& connection) const
    {
        if (watch)
            watch(connection);
    }

    // The proxy's connection, opened so that the cancel cuts the opening
    // (with a wait), and watched unless it is a router's, which every
    // session shares.
    Ice::ConnectionPtr open(const Ice::ObjectPrx& proxy) const
    {
        Ice::ConnectionPtr connection;
        if (wait) {
            const Ice::AsyncResultPtr opening =
                wait([&proxy](const Ice::CallbackPtr& done) { return proxy->begin_ice_getConnection(done); });
            connection = proxy->end_ice_getConnection(opening);
        } else {
            connection = proxy->ice_getConnection();
        }
        if (!proxy->ice_getRouter())
            (*this)(connection);
        return connection;
    }

    // A twoway call on the proxy that the cancel cuts on whatever connection
    // it goes out: a proxy of its own connection has it opened and watched
    // first; the call goes out asynchronously and is waited for through
    // wait, so that a routed call, whose connection is the router's and never
    // closed here, is cancelled on this side. begin starts the call with the
    // completion given, end takes its outcome. Without a wait the call only
    // waits for its outcome.
    template <class Start, class Finish>
    auto call(const Ice::ObjectPrx& proxy, Start begin, Finish end) const -> decltype(end(Ice::AsyncResultPtr()))
    {
        if (watch && !proxy->ice_getRouter())
            open(proxy);
        return call(begin, end);
    }

    // A twoway call whose connection is watched already (or needs no watch):
    // begin(completion) starts it, end(call) takes its outcome. With a wait
    // the cancel cuts it (Ice::InvocationCanceledException); without one it
    // waits as Ice lets it.
    template <class Start, class Finish>
    auto call(Start begin, Finish end) const -> decltype(end(Ice::AsyncResultPtr()))
    {
        if (wait)
            return end(wait(Begin(begin)));
        return end(begin(noCompletion()));
    }

    // A completion that does nothing, for a call only waited for by its end.
    static Ice::CallbackPtr noCompletion()
    {
        struct Nothing : public IceUtil::Shared
        {
            void completed(const Ice::AsyncResultPtr&) {}
        };
        return Ice::newCallback(IceUtil::Handle<Nothing>(new Nothing), &Nothing::completed);
    }

    std::function<void(const Ice::ConnectionPtr&)> watch;
    Wait wait;
    Send send;
};

} // namespace Receiver
