/*
 * Supplies a started library whose outgoing packets and client events land in memory for tests to
 * inspect. The fixture clears the recorders, sets up the memory pool, starts the providers and
 * then registers the recording queue table in place of the real one. From then on units reach a
 * process-wide recorder through plain function pointers, and client events reach a second one
 * through a static callback. Each recorder guards its state with its own mutex, so tests get
 * copies or take the contents. Both outlive single tests, which is why every setup empties them
 * first.
 */
#pragma once
// Helpers for the tests of flows and pipelines: the whole library started
// (every provider and module) with the log captured, and a recording
// packet-queue provider that keeps what the pipelines hand over.
#include "InfraTestSupport.h"

#include "Apu.h"
#include "FlowTable.h"
#include "PacketQueueProvider.h"
#include "Pipeline.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace KeloTest {

// Keeps every unit handed to the packet queues, by direction.
class RecordingQueues
{
public:
    static RecordingQueues& instance()
    {
        static RecordingQueues queues;
        return queues;
    }
    // Answers from the flag set through setFull, not from how many units are held. enqueue doesn't
    // look at that flag, so a unit handed over despite a full answer is still recorded.
    static bool isFull(uint32_t direction, int32_t, void*)
    {
        std::lock_guard<std::mutex> guard(instance().mutex_);
        return instance().full_[direction & 1u];
    }
    // Splits the chain into single units, adding one entry per unit to each list: a chain of three
    // from flow 7 gives three units and three 7s. A null chain records nothing and still returns
    // 0.
    static int enqueue(uint32_t direction, int32_t flowId, void*, keloApu_t* chain, uint8_t clientData)
    {
        std::lock_guard<std::mutex> guard(instance().mutex_);
        while (chain != nullptr) {
            // The link is saved before it is cleared; each stored unit must stand alone, or
            // freeing or checking one would drag in its old neighbours.
            keloApu_t* next = chain->queueNext;
            chain->queueNext = nullptr;
            instance().units_[direction & 1u].push_back(chain);
            instance().flows_[direction & 1u].push_back(flowId);
            instance().clientData_.push_back(clientData);
            instance().flowIds_.push_back(flowId);
            chain = next;
        }
        return 0;
    }
    // Moves the units out, so the caller now has to free them: reset only frees what is still
    // listed. The client data bytes stay until reset.
    std::vector<keloApu_t*> take(uint32_t direction)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<keloApu_t*> out;
        out.swap(units_[direction & 1u]);
        flows_[direction & 1u].clear();
        return out;
    }
    // Units with the flow that emitted them.
    std::vector<std::pair<int32_t, keloApu_t*>> takeWithFlows(uint32_t direction)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::pair<int32_t, keloApu_t*>> out;
        // Both lists grow together in enqueue and are emptied together, so index i names the same
        // unit in each.
        for (size_t i = 0; i < units_[direction & 1u].size(); ++i) {
            out.emplace_back(flows_[direction & 1u][i], units_[direction & 1u][i]);
        }
        units_[direction & 1u].clear();
        flows_[direction & 1u].clear();
        return out;
    }
    size_t count(uint32_t direction)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return units_[direction & 1u].size();
    }
    std::vector<uint8_t> clientData()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return clientData_;
    }
    void setFull(uint32_t direction, bool full)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        full_[direction & 1u] = full;
    }
    void reset()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& list : units_) {
            for (keloApu_t* unit : list) {
                apuFree(unit);
            }
            list.clear();
        }
        flows_[0].clear();
        flows_[1].clear();
        clientData_.clear();
        flowIds_.clear();
        full_[0] = full_[1] = false;
    }
    const keloPacketQueueApi_t* api()
    {
        static const keloPacketQueueApi_t table = {isFull, enqueue};
        return &table;
    }

private:
    std::mutex mutex_;
    std::vector<keloApu_t*> units_[2];
    std::vector<int32_t> flows_[2];
    std::vector<uint8_t> clientData_;
    std::vector<int32_t> flowIds_;
    bool full_[2] = {false, false};
};

// Client events of flows, in order.
struct ClientEvent
{
    int32_t flowId;
    uint32_t event;
    // Tells an event without values from one whose two values are really 0, since first and second
    // are 0 in both cases.
    bool hasValues;
    int32_t first;
    int32_t second;
};

class ClientEvents
{
public:
    static ClientEvents& instance()
    {
        static ClientEvents events;
        return events;
    }
    static void callback(int32_t flowId, void*, uint32_t event, const int32_t* values)
    {
        std::lock_guard<std::mutex> guard(instance().mutex_);
        // Copies the numbers during the call, so nothing points into the caller's array later. A
        // non-null array must hold at least two entries.
        instance().events_.push_back({flowId, event, values != nullptr, values != nullptr ? values[0] : 0,
                                      values != nullptr ? values[1] : 0});
    }
    std::vector<ClientEvent> events()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    size_t count(uint32_t event)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t n = 0;
        for (const ClientEvent& e : events_) {
            n += e.event == event;
        }
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<ClientEvent> events_;
};

// Every provider and module started; the recording queues replace the
// packet-queue provider.
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kelo_setCoreOsif(capturingOsif());
        CapturedLog::instance().clear();
        ClientEvents::instance().clear();
        RecordingQueues::instance().reset();
        ASSERT_EQ(KELO_OK, kelo_mempoolSetup());
        ASSERT_EQ(KELO_OK, initializeApiProviders());
        // Has to follow initializeApiProviders, so that this table takes the place of the one
        // registered there.
        ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_PACKET_QUEUE, "recording_packet_queue",
                                               const_cast<keloPacketQueueApi_t*>(RecordingQueues::instance().api()),
                                               nullptr));
        kelo_logApi->setLevel(KELO_LOGCAT_PIPELINE, KELO_LOG_VERBOSE);
        kelo_logDefineCategory(KELO_LOGCAT_CORE, "  CORE", KELO_LOG_VERBOSE, 1, 1);
    }
    void TearDown() override
    {
        // Units still held are freed while the providers and the memory pool exist; after the
        // pool's teardown it would be too late.
        RecordingQueues::instance().reset();
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so the table may not exist
        // here.
        if (kelo_apiTableExists()) {
            deleteApiProviders();
        }
        kelo_mempoolTeardown();
        kelo_setCoreOsif(nullptr);
    }
};

} // namespace KeloTest
