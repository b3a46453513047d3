/*
 * Logs the calls that arrive over Ice in a list guarded by one mutex, and lets a test count them,
 * wait for them or read their data. The servant methods all go through record, which appends an
 * entry and wakes the waiters, while the queries compare operation names from the oldest entry on.
 * In the other direction, sendRequest goes through the proxy that the base class returns as peer,
 * so it reports false until there is one.
 */
#include "support/ScriptedSmartcardBus.h"

#include <algorithm>
#include <utility>

namespace QxTest {

ScriptedSmartcardBus::ScriptedSmartcardBus(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceSessionT(std::move(scripts), "SmartcardBusTransport", "Smartcard")
{
}

void ScriptedSmartcardBus::connect(const Ice::ByteSeq& readerDescription, const Ice::Current&)
{
    record("connect", readerDescription);
}

void ScriptedSmartcardBus::disconnect(const Ice::Current&)
{
    record("disconnect", {});
}

void ScriptedSmartcardBus::deviceResponse(const Ice::ByteSeq& response, const Ice::Current&)
{
    record("deviceResponse", response);
}

void ScriptedSmartcardBus::record(std::string operation, std::vector<uint8_t> data)
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    m_calls.push_back(SmartcardBusCall{std::move(operation), std::move(data)});
    // Wakes all waiters, since each may be waiting for another operation or count and checks its
    // own condition again.
    m_callsChanged.notify_all();
}

std::vector<SmartcardBusCall> ScriptedSmartcardBus::calls() const
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    return m_calls;
}

size_t ScriptedSmartcardBus::count(const std::string& operation) const
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    return size_t(std::count_if(m_calls.begin(), m_calls.end(),
                                [&](const SmartcardBusCall& call) { return call.operation == operation; }));
}

bool ScriptedSmartcardBus::waitFor(const std::string& operation, size_t count,
                                   std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_callsMutex);
    // The condition is checked before the first sleep, so calls that came earlier count too. It
    // counts inline because count() would lock the same non-recursive mutex again.
    return m_callsChanged.wait_for(lock, timeout, [&] {
        return size_t(std::count_if(m_calls.begin(), m_calls.end(), [&](const SmartcardBusCall& call) {
                   return call.operation == operation;
               })) >= count;
    });
}

std::vector<uint8_t> ScriptedSmartcardBus::data(const std::string& operation, size_t n) const
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    for (const SmartcardBusCall& call : m_calls) {
        if (call.operation != operation)
            continue;
        // Only matching calls lower n: after connect, deviceResponse, deviceResponse, asking for
        // deviceResponse with n = 1 passes the first response and returns the data of the second.
        if (n == 0)
            return call.data;
        --n;
    }
    // A call without data, such as disconnect, gives the same empty result; count() tells the two
    // cases apart.
    return {};
}

void ScriptedSmartcardBus::clear()
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    m_calls.clear();
}

Smartcard::ISmartcardDeviceTransportPrx ScriptedSmartcardBus::receiver() const
{
    KvrCore::SessionIceIntfPrx receiver = peer();
    if (!receiver)
        return nullptr;
    // The unchecked cast makes no remote call to confirm the type.
    return Smartcard::ISmartcardDeviceTransportPrx::uncheckedCast(receiver->ice_twoway());
}

bool ScriptedSmartcardBus::sendRequest(const std::vector<uint8_t>& request) const
{
    Smartcard::ISmartcardDeviceTransportPrx transport = receiver();
    if (!transport)
        return false;
    transport->deviceRequest(request);
    return true;
}

} // namespace QxTest
