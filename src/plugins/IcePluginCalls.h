#pragma once
// What the Ice adapters of the plug-in objects share: the proxy of a
// plug-in's listener, the hand-out of a further servant, and the outcome of
// a one-way event that went out without waiting.
#include <Ice/AsyncResult.h>
#include <Ice/Current.h>
#include <Ice/Identity.h>
#include <Ice/ObjectF.h>
#include <Ice/Proxy.h>
#include <IceUtil/Exception.h>

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {

class IceHandOutTable;

class IcePluginCalls
{
public:
    // A proxy for the plug-in's object named by identity, bound to the
    // connection that carried the call (the adapter's for a collocated call),
    // so events reach the plug-in over the connection it opened. Throws the
    // Ice exception of an unusable identity.
    static Ice::ObjectPrx listenerProxy(const Ice::Identity& identity, const Ice::Current& current);

    // Adds servant under a fresh identity to the adapter that dispatched the
    // call, recorded for the calling connection so that closing it takes the
    // servant out again, and returns the servant's proxy.
    static Ice::ObjectPrx handOut(const boost::shared_ptr<IceHandOutTable>& table,
                                  const Ice::ObjectPtr& servant, const Ice::Current& current);

    // Sends a one-way event to a plug-in's listener without waiting: begin
    // starts the call and returns its result. A failure known by then (the
    // plug-in's connection is gone) is logged after text and, when raise is
    // set, reported as PluginException; a call still queued on its connection
    // is left to go out within the proxy's invocation time-out.
    template <class Begin> static void oneway(const char* text, bool raise, Begin begin)
    {
        try {
            throwIfFailed(begin());
        } catch (const IceUtil::Exception& e) {
            failed(text, e, raise);
        }
    }

    // Logs text and the exception of a failed call to a plug-in's listener,
    // then throws PluginException when raise is set.
    static void failed(const char* text, const IceUtil::Exception& e, bool raise);

private:
    static void throwIfFailed(const Ice::AsyncResultPtr& result);
};

} // namespace KvrPlugin
