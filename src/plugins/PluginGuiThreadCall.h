#pragma once
// The plug-in objects' call into the GUI thread: posts a work object with its
// event and waits until the GUI thread has run it.
//
//   auto work = Utilities::CustomEventObject::create<GetSessionObject>(director, number);
//   PluginGuiThreadCall::run<GetSessionEvent>(*work);   // throws on failure
//   use(work->result);
//
// The caller wakes as soon as the work is done; the wait goes in bounded
// rounds and gives up once shutdown has begun. Called on the GUI thread, the
// work runs at once.
#include "core/PostObject.h"

namespace Receiver {

class PluginGuiThreadCall
{
public:
    // Throws Utilities::Exception with the text of the exception the work
    // raised, and KvrPlugin::PluginException when the GUI thread will not run
    // the work any more (shutdown has begun).
    template <class Event, class Work> static void run(Work& work)
    {
        work.post(new Event);
        waitFor(work);
    }

private:
    static void waitFor(Utilities::PostObject& work);
};

} // namespace Receiver
