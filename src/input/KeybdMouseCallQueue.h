#pragma once
// The keyboard/mouse device session's calls to the Sender on their way out:
// the GUI thread hands each in (post, which never waits for the Sender) and
// a thread of the queue's own starts them one at a time, in the order handed
// in, and waits until each has been sent (a oneway call is done once Ice has
// written it) before it starts the next. A Sender that reads nothing so holds
// up this thread alone, and what it has not taken yet waits here, where
// repeats are merged: a mouse move handed in while the last call waiting is a
// move of the same kind on the same proxy takes its place (a relative move
// adds to it), and a wheel turn adds to the wheel turn waiting last. Keys,
// lock states, presses, releases and the rest are never merged or dropped,
// and nothing is moved past them. Past kMaximumWaiting calls waiting post
// refuses the call: the owner then treats the Sender as lost.
//
// The owner starts each call (start) and takes its outcome once sent
// (finish), on the queue's thread; start answers the call to wait for, or
// null when there is none (done at once, or nothing started). The wait ends
// when the call completes, whatever ends it: the owner's call cut cancels it
// in flight. stop (the destructor calls it) ends the wait without cancelling
// the call in flight and joins the thread without a time limit, which is safe
// since the thread waits only for its queue and the call in flight. Unless a
// call was still in flight unsent (the Sender takes none: stop answers true),
// each call still waiting goes to start with no completion first (null:
// start it, nothing waits for it). A post after stop starts a new thread.
//
//   KvrKeybdMouse::KeybdMouseCallQueue calls(start, finish);
//   calls.post(call);   // GUI thread
//   calls.stop();       // teardown
#include <KvrKeybdMouse/ExtendedMouseFacet.h>
#include <KvrKeybdMouse/KeybdMouseSessionIceIntf.h>

#include <Ice/Ice.h>
#include <IceUtil/Handle.h>

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace KvrKeybdMouse {

class KeybdMouseCallQueue
{
public:
    // One call of the keyboard/mouse session (session) or of its
    // extended-mouse facet (facet), with what it carries.
    struct Call
    {
        enum Kind
        {
            Key,
            CapsLock,
            NumLock,
            ScrollLock,
            Mouse,
            Wheel,
            ExtendedMouse,
            HorizontalWheel,
            FlushBatch,
            // The two-way mouse synchronisation question: started by the
            // thread in its turn, handed to the asker through `started`,
            // and not waited for here.
            MouseSyncSetting,
        };
        Kind kind = Key;
        KeybdMouseSessionIceIntfPrx session;
        ExtendedMouseFacetPrx facet;
        IKeyInputEvent key{};
        bool on = false; // the lock state
        IMouseInputEvent mouse{};
        IWheelInputEvent wheel{};
        IExtendedMouseEvent extended{};
        // MouseSyncSetting: takes the call once started; broken when the
        // call is dropped unstarted.
        std::shared_ptr<std::promise<Ice::AsyncResultPtr>> started;
    };
    // Far more than a user makes while a Sender answers slowly: only a
    // Sender that reads nothing lets so many wait.
    static constexpr std::size_t kMaximumWaiting = 65536;

    // Starts the call with the completion given (null once stopping); the
    // call to wait for, or null. Must not throw.
    using Start = std::function<Ice::AsyncResultPtr(const Call& call, const Ice::CallbackPtr& sent)>;
    // Takes the outcome of a call waited for, once completed. Must not throw.
    using Finish = std::function<void(const Call& call, const Ice::AsyncResultPtr& started)>;

    KeybdMouseCallQueue(Start start, Finish finish);
    ~KeybdMouseCallQueue();
    KeybdMouseCallQueue(const KeybdMouseCallQueue&) = delete;
    KeybdMouseCallQueue& operator=(const KeybdMouseCallQueue&) = delete;

    // Queues the call, merged into the last one waiting where it may be;
    // false, keeping nothing, when kMaximumWaiting calls wait already.
    bool post(Call call);
    // Drops the calls waiting (the Sender is lost); the number dropped.
    std::size_t dropWaiting();
    // The calls handed in and not started yet.
    std::size_t waiting() const;
    // True when a call was still in flight, not yet sent.
    bool stop();

private:
    class State;

    const Start m_start;
    const Finish m_finish;
    // The running thread and its state; a leaf lock, held neither across a
    // call nor across the join.
    mutable std::mutex m_mutex;
    IceUtil::Handle<State> m_state;
    std::thread m_thread;
};

} // namespace KvrKeybdMouse
