#pragma once
// The work object behind dispatchToGuiThread: carries a work function to the
// GUI thread and runs it there with the event it was posted with, so the
// function can decide by the event's type what to do. Whatever the work
// needs and produces travels in the function (its captures), never in
// process-wide variables. Lifetime and waiting are those of
// Utilities::CustomEventObject.
#include "core/CustomEventObject.h"

#include <functional>

class QEvent;

class CoQxreceiverThreadDispatcherObject : public Utilities::CustomEventObject
{
public:
    // The work, on the GUI thread. An exception that leaves it is logged and
    // swallowed; the work reports its failures through its captures.
    using Work = std::function<void(const QEvent& event)>;

    explicit CoQxreceiverThreadDispatcherObject(Work work);

protected:
    ~CoQxreceiverThreadDispatcherObject() override;

    void run() override;
    void customEvent(QEvent* event) override;

private:
    Work m_work;
    // The event being delivered; GUI thread only.
    const QEvent* m_event = nullptr;
};
