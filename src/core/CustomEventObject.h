#pragma once
// Runs one piece of work on the GUI thread for a thread that waits for it.
//
// A subclass carries the work's inputs and results and implements run(). The
// object lives on the heap and is shared by the waiting thread and the GUI
// thread: each side holds one reference, and whichever lets go last has the
// Qt object deleted on the GUI thread (deleteLater). Use it through a Handle,
// which lets go of the waiter's reference when it goes out of scope:
//
//   class StopObject : public Utilities::CustomEventObject {
//       void run() override { ... }          // GUI thread
//   };
//
//   auto work = Utilities::CustomEventObject::create<StopObject>();
//   work->post(new StopEvent);               // any thread (the one that created
//                                            // the object), GUI thread included
//   if (work->waitForDone()) {
//       ... read the results from *work ...
//   }                                        // the handle releases the object
//
// On the GUI thread itself post() runs the work at once and waitForDone()
// returns at once. Elsewhere waitForDone() waits in rounds of at most 80 ms
// and gives up (returns false) when shutdown has begun (setShutdownStarted,
// or the Qt application's event loop has ended) before the work started; the
// object is then abandoned: a late delivery only frees it and does not run the
// work. Work that has started is always waited for.
//
// An exception from run() is caught on the GUI thread and logged; the waiter
// sees done and whatever results the work had set.
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class QEvent;

namespace Utilities {

class CustomEventObject : public QObject
{
    Q_OBJECT
public:
    // Lets go of the waiter's reference.
    struct Releaser
    {
        void operator()(CustomEventObject* object) const
        {
            if (object)
                object->release();
        }
    };
    template <class T> using Handle = std::unique_ptr<T, Releaser>;

    // Builds a work object on the heap; the handle is the waiter's reference.
    template <class T, class... Args> static Handle<T> create(Args&&... args)
    {
        return Handle<T>(new T(std::forward<Args>(args)...));
    }

    CustomEventObject();

    // Hands the object to the GUI thread with the event (taken over; its type
    // is not examined) through CustomEventInvoker::invoke. Call it once, on the
    // thread that created the object; a second call only deletes the event.
    void post(QEvent* event);

    // Waits until the work has run (true) or gives up (false, see above). On
    // the GUI thread it never blocks: false means the work has not run, and the
    // object is abandoned.
    virtual bool waitForDone();
    // The same, also giving up (and abandoning the work) once `giveUp`
    // answers true before the work has started; asked once per round.
    bool waitForDoneUnless(const std::function<bool()>& giveUp);

    // Whether the work has run (acquire ordering: the work's results are
    // visible once this is true).
    bool isDone() const;

    // Lets go of the waiter's reference; the object must not be touched after
    // it. Handles call it; call it directly only on an object obtained without
    // one.
    void release();

    // Process-wide switch: once set, waiters give up instead of waiting for
    // work that has not started. The application sets it when it begins to
    // shut down; it is also set when the Qt application's event loop ends or
    // the application object is destroyed. Setting it to false re-arms the
    // hand-over (tests).
    static void setShutdownStarted(bool started);
    static bool isShutdownStarted();

protected:
    // Delete only through release()/the handle and the GUI side.
    ~CustomEventObject() override;

    // The work, on the GUI thread.
    virtual void run() = 0;
    // Runs the work and deals with its exceptions: logs and swallows them.
    // Subclasses that report failures to the waiter override it.
    virtual void runWork();

    void customEvent(QEvent* event) override;

private:
    enum class State { Created, Pending, Running, Done, Abandoned };

    // Drops one reference; the last one has the object deleted.
    void dropReference();

    mutable std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    State m_state = State::Created;
    std::atomic<bool> m_done{false};
    // The waiter's reference and, from post() until its event has been
    // handled, the GUI side's.
    std::atomic<int> m_references{1};
    std::atomic<bool> m_guiReferenceHeld{false};
};

} // namespace Utilities
