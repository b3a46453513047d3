/*
 * Feeds Ice's connection instrumentation into two process-wide atomic counters. Ice asks the
 * communicator observer for a connection observer and gets the same shared one each time; its byte
 * callbacks add to the counters through the static add methods. The take methods drain the
 * counters and need no instance of the class.
 */
#include "app/IceConnectionStatistics.h"

#include <atomic>

namespace Utilities {

namespace {

struct ByteCounters
{
    // Atomic because Ice can report bytes on several threads while another takes the total.
    std::atomic<uint32_t> sent{0};
    std::atomic<uint32_t> received{0};
};

ByteCounters& counters()
{
    // Built on first use, and the language makes that initialisation thread-safe.
    static ByteCounters instance;
    return instance;
}

// Adds every byte count of every connection to the process-wide counters.
class ByteCountingObserver : public Ice::Instrumentation::ConnectionObserver
{
public:
    void attach() override {}
    void detach() override {}
    void failed(const std::string& /*exceptionName*/) override {}
    void sentBytes(Ice::Int count) override
    {
        IceConnectionStatistics::addSentBytes(static_cast<uint32_t>(count));
    }
    void receivedBytes(Ice::Int count) override
    {
        IceConnectionStatistics::addReceivedBytes(static_cast<uint32_t>(count));
    }
};

} // namespace

// A reference-counted handle holds the observer, so a connection that still refers to it keeps it
// alive after this object goes.
IceConnectionStatistics::IceConnectionStatistics() : m_connectionObserver(new ByteCountingObserver()) {}

IceConnectionStatistics::~IceConnectionStatistics() = default;

Ice::Instrumentation::ObserverPtr
IceConnectionStatistics::getConnectionEstablishmentObserver(const Ice::EndpointPtr& /*endpoint*/,
                                                            const std::string& /*connector*/)
{
    return nullptr;
}

Ice::Instrumentation::ObserverPtr
IceConnectionStatistics::getEndpointLookupObserver(const Ice::EndpointPtr& /*endpoint*/)
{
    return nullptr;
}

Ice::Instrumentation::ConnectionObserverPtr
IceConnectionStatistics::getConnectionObserver(const Ice::ConnectionInfoPtr& /*info*/,
                                               const Ice::EndpointPtr& /*endpoint*/,
                                               Ice::Instrumentation::ConnectionState /*state*/,
                                               const Ice::Instrumentation::ConnectionObserverPtr& /*old*/)
{
    // The observer has no state per connection, so sharing it, or returning it again when Ice
    // passes an old one, neither loses nor doubles a count.
    return m_connectionObserver;
}

Ice::Instrumentation::ThreadObserverPtr
IceConnectionStatistics::getThreadObserver(const std::string& /*parent*/, const std::string& /*id*/,
                                           Ice::Instrumentation::ThreadState /*state*/,
                                           const Ice::Instrumentation::ThreadObserverPtr& /*old*/)
{
    return nullptr;
}

Ice::Instrumentation::InvocationObserverPtr IceConnectionStatistics::getInvocationObserver(
    const Ice::ObjectPrx& /*proxy*/, const std::string& /*operation*/, const Ice::Context& /*context*/)
{
    return nullptr;
}

Ice::Instrumentation::DispatchObserverPtr
IceConnectionStatistics::getDispatchObserver(const Ice::Current& /*current*/, Ice::Int /*size*/)
{
    return nullptr;
}

// Ice offers the updater for refreshing observers later; the answers here never change, so it is
// not kept.
void IceConnectionStatistics::setObserverUpdater(const Ice::Instrumentation::ObserverUpdaterPtr& /*updater*/)
{
}

void IceConnectionStatistics::addSentBytes(uint32_t count)
{
    // Relaxed order is enough, as the count guards no other data. Near the top the sum wraps:
    // 4294967290 plus 10 gives 4.
    counters().sent.fetch_add(count, std::memory_order_relaxed);
}

void IceConnectionStatistics::addReceivedBytes(uint32_t count)
{
    counters().received.fetch_add(count, std::memory_order_relaxed);
}

uint32_t IceConnectionStatistics::takeBytesSent()
{
    // With 500 counted this returns 500 and leaves 0; a separate load and store would drop bytes
    // added between the two.
    return counters().sent.exchange(0, std::memory_order_relaxed);
}

uint32_t IceConnectionStatistics::takeBytesReceived()
{
    return counters().received.exchange(0, std::memory_order_relaxed);
}

} // namespace Utilities
