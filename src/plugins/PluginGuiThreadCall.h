#pragma once
// The plug-in objects' call into the GUI thread: posts a work object with its
// event and waits until the GUI thread has run it.
//
//   auto work = PluginGuiThreadCall::runOrThrow<GetSessionEvent, GetSessionObject>(
//       "ReceiverPluginSessionManager::getSession: ", director, number);
//   use(work->result);
//
// The caller wakes as soon as the work is done; the wait goes in bounded
// rounds and gives up once shutdown has begun. Called on the GUI thread, the
// work runs at once.
#include "core/PostObject.h"

#include <exception>
#include <utility>

namespace Receiver {

class PluginGuiThreadCall
{
public:
    template <class Work> using Handle = Utilities::CustomEventObject::Handle<Work>;

    // Throws Utilities::Exception with the text of the exception the work
    // raised, and KvrPlugin::PluginException when the GUI thread will not run
    // the work any more (shutdown has begun).
    template <class Event, class Work> static void run(Work& work)
    {
        work.post(new Event);
        waitFor(work);
    }

    // Builds the work from the arguments and runs it. Any failure is logged
    // as "ERROR - " with the prefix and the failure's text (as failed()
    // does), and raised as
    // KvrPlugin::PluginException without a message.
    template <class Event, class Work, class... Args>
    static Handle<Work> runOrThrow(const char* logPrefix, Args&&... args)
    {
        try {
            auto work = Utilities::CustomEventObject::create<Work>(std::forward<Args>(args)...);
            run<Event>(*work);
            return work;
        } catch (const std::exception& e) {
            failed(logPrefix, e.what());
        }
        return Handle<Work>();
    }

    // Logs "ERROR - " with the prefix and the text, through the thread's
    // current LogRepeatLimit when there is one (the servant serving a
    // plug-in's call sets it), and throws KvrPlugin::PluginException without
    // a message.
    [[noreturn]] static void failed(const char* logPrefix, const char* text);

private:
    static void waitFor(Utilities::PostObject& work);
};

} // namespace Receiver
