#pragma once
// Counts the bytes that Ice sends and receives over all connections of a
// communicator, whatever the transport, into two process-wide counters.
// Installed as the communicator's observer:
//
//   initData.observer = new Utilities::IceConnectionStatistics();
//
// The connection-statistics code takes the counts with
// IceConnectionStatistics::takeSentByteCount() and takeReceivedByteCount(),
// which read a counter and set it to 0 in one step. Every other kind of observation is declined (null
// observers).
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

    // The counters (32-bit, wrapping like the counters they replace).
    static void addSentBytes(int32_t count);
    static void addReceivedBytes(int32_t count);
    static int32_t takeSentByteCount();
    static int32_t takeReceivedByteCount();

private:
    Ice::Instrumentation::ConnectionObserverPtr m_connectionObserver;
};

} // namespace Utilities
