// The control device used from several threads at once: clients sending
// requests (within the bound of those waiting at the reader), the reader answering on its own thread, a client collecting the
// records, and records dropped by opens while pairing passes run.
#include "FilterFixture.h"

#include "drivers/smartcard/ControlDevice.h"

#include <atomic>
#include <map>
#include <thread>

using namespace SmartcardFilter;
using Platform::IoRequest;

namespace {

const uint32_t kSenders = 3;
const uint32_t kPerSender = 300;

class ControlDeviceThreadsTest : public FilterFixture
{
};

TEST_F(ControlDeviceThreadsTest, RecordsOfEachSenderArriveOnceAndInOrderWhileRecordsAreDropped)
{
    std::shared_ptr<ControlDevice> control = filter->controlDevice();

    std::vector<std::thread> threads;
    for (uint32_t s = 0; s < kSenders; ++s) {
        threads.emplace_back([this, s] {
            for (uint32_t i = 0; i < kPerSender; ++i) {
                // Within the bound of requests waiting at the reader (one
                // more may be in its completion; each other sender may
                // send one meanwhile), so that none is refused.
                while (reader->pendingCount() + kSenders + 1 > kMaxReaderRequests)
                    std::this_thread::yield();
                std::vector<uint8_t> input(4);
                writeU32(input.data(), s << 16 | i);
                deviceRequest(s << 16 | i, kIoctlSmartcardTransmit, input, 4);
            }
        });
    }
    // The reader answers each request with its own id.
    std::thread readerThread([this] {
        for (uint32_t n = 0; n < kSenders * kPerSender; ++n)
            reader->completeOldestWhenSent(Platform::kStatusSuccess, {});
    });
    // Some records are dropped while the collector pairs.
    std::atomic<bool> dropping(true);
    std::thread dropper([&control, &dropping] {
        for (int n = 0; n < 200 && dropping.load(); ++n)
            control->fileCreate();
    });

    std::atomic<bool> collecting(true);
    std::vector<uint32_t> received;
    std::thread collector([this, &received, &collecting] {
        while (collecting.load()) {
            std::shared_ptr<IoRequest> response = getResponse();
            if (!response)
                break;
            response->waitCompleted();
            if (response->status() != Platform::kStatusSuccess)
                break;
            received.push_back(parse(*response).requestId);
        }
    });

    for (std::thread& thread : threads)
        thread.join();
    readerThread.join();
    dropping = false;
    dropper.join();
    // Whatever is left is collected, then the file's close cancels the
    // collector's last waiting request.
    collecting = false;
    file->close();
    collector.join();

    std::map<uint32_t, uint32_t> next;
    for (uint32_t id : received) {
        const uint32_t sender = id >> 16;
        const uint32_t index = id & 0xFFFF;
        ASSERT_LT(sender, kSenders);
        auto it = next.find(sender);
        if (it != next.end()) {
            EXPECT_GE(index, it->second) << "sender " << sender << " out of order";
        }
        next[sender] = index + 1;
    }
    EXPECT_LE(received.size(), size_t(kSenders * kPerSender));
    EXPECT_EQ(reader->pendingCount(), 0u);
}

} // namespace
