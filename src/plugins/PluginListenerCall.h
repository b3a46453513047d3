#pragma once
// Calls a plug-in object's listener from a notice of the receiver (a session's
// or the director's notification, a window's Qt signal): the listener's
// failure is logged and goes no further, so the notifying side carries on.
#include "core/Log.h"

#include <boost/shared_ptr.hpp>

#include <exception>

namespace Receiver {

class PluginListenerCall
{
public:
    // `where` names the notice, e.g. "ReceiverPluginSession::slotConnected".
    template <class Listener, class Call>
    static void notify(const char* where, const boost::shared_ptr<Listener>& listener, Call call)
    {
        if (!listener)
            return;
        try {
            call(*listener);
        } catch (const std::exception& e) {
            QX_LOG_ERROR(where << ": " << e.what());
        } catch (...) {
            QX_LOG_ERROR(where << ": unknown exception");
        }
    }
};

} // namespace Receiver
