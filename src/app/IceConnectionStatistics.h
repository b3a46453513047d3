#pragma once
// Counts the bytes that Ice sends and receives over all connections of a
// communicator, whatever the transport, into two process-wide counters.
// Installed as the communicator's observer:
//
//   initData.observer = new Utilities::IceConnectionStatistics();
//
// The connection-statistics code takes the counts with
// IceConnectionStatistics::takeBytesSent() and takeBytesReceived(), which read
// a counter and set it to 0 in one step, so that each byte is taken exactly
// once while other threads add. Every other kind of observation is declined
// (null observers).
#include <Ice/Instrumentation.h>

#include <cstdint>

namespace Utilities {

class IceConnectionStatistics : public Ice::Instrumentation::CommunicatorObserver
{
public:
    IceConnectionStatistics();
    ~IceConnectionStatistics() override;

    Ice::Instrumentation::ObserverPtr
    getConnectionEstablishmentObserver(const Ice::EndpointPtr& endpoint,
                                       const std::string& connector) override;
    Ice::Instrumentation::ObserverPtr getEndpointLookupObserver(const Ice::EndpointPtr& endpoint) override;
    // The one connection observer that adds to the counters.
    Ice::Instrumentation::ConnectionObserverPtr
    getConnectionObserver(const Ice::ConnectionInfoPtr& info, const Ice::EndpointPtr& endpoint,
                          Ice::Instrumentation::ConnectionState state,
                          const Ice::Instrumentation::ConnectionObserverPtr& old) override;
    Ice::Instrumentation::ThreadObserverPtr
    getThreadObserver(const std::string& parent, const std::string& id,
                      Ice::Instrumentation::ThreadState state,
                      const Ice::Instrumentation::ThreadObserverPtr& old) override;
    Ice::Instrumentation::InvocationObserverPtr getInvocationObserver(const Ice::ObjectPrx& proxy,
                                                                      const std::string& operation,
                                                                      const Ice::Context& context) override;
    Ice::Instrumentation::DispatchObserverPtr getDispatchObserver(const Ice::Current& current,
                                                                  Ice::Int size) override;
    void setObserverUpdater(const Ice::Instrumentation::ObserverUpdaterPtr& updater) override;

    // The counters: 32-bit unsigned, wrapping at 2^32.
    static void addSentBytes(uint32_t count);
    static void addReceivedBytes(uint32_t count);
    // The bytes counted since the previous take of the same counter.
    static uint32_t takeBytesSent();
    static uint32_t takeBytesReceived();

private:
    Ice::Instrumentation::ConnectionObserverPtr m_connectionObserver;
};

} // namespace Utilities
