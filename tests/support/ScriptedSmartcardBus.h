#pragma once
// The scripted Sender's smart-card bus transport. It logs every call of the
// receiver's smart-card session in arrival order (connect with the reader
// description, deviceResponse with the record, disconnect), and sends reader
// requests to the receiver's device transport over the connection on which
// the receiver paired.
//
//   sender.offerSmartcard();      // createSmartcardBusTransport answers it
//   ... the receiver pairs and starts its smart-card session ...
//   ASSERT_TRUE(sender.smartcard().waitFor("connect", 1, 10s));
//   sender.smartcard().sendRequest(record);
//   ASSERT_TRUE(sender.smartcard().waitFor("deviceResponse", 1, 10s));
#include "support/ScriptedDeviceSessionT.h"

#include <Smartcard/ISmartcardBusTransport.h>
#include <Smartcard/ISmartcardDeviceTransport.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QxTest {

struct SmartcardBusCall
{
    std::string operation; // "connect", "deviceResponse" or "disconnect"
    std::vector<uint8_t> data;
};

class ScriptedSmartcardBus : public ScriptedDeviceSessionT<Smartcard::ISmartcardBusTransport>
{
public:
    explicit ScriptedSmartcardBus(std::shared_ptr<const SenderScripts> scripts);

    void connect(const Ice::ByteSeq& readerDescription, const Ice::Current& current) override;
    void disconnect(const Ice::Current& current) override;
    void deviceResponse(const Ice::ByteSeq& response, const Ice::Current& current) override;

    std::vector<SmartcardBusCall> calls() const;
    // How many calls of the operation arrived so far.
    size_t count(const std::string& operation) const;
    // Blocks until at least `count` calls of the operation arrived or the time is up.
    bool waitFor(const std::string& operation, size_t count, std::chrono::milliseconds timeout) const;
    // The data of the n-th call (from 0) of the operation; empty when none.
    std::vector<uint8_t> data(const std::string& operation, size_t n) const;
    void clear();

    // The receiver's device transport (two-way, over its connection); null
    // until it paired.
    Smartcard::ISmartcardDeviceTransportPrx receiver() const;
    // Sends a reader request to the receiver (two-way); false when it has not paired.
    bool sendRequest(const std::vector<uint8_t>& request) const;

private:
    void record(std::string operation, std::vector<uint8_t> data);

    mutable std::mutex m_callsMutex;
    mutable std::condition_variable m_callsChanged;
    std::vector<SmartcardBusCall> m_calls;
};

} // namespace QxTest
