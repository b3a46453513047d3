// The in-process device namespace and its requests: names, exclusive opens,
// refused opens, and what closing a file does to its requests; the manual
// queue's cancel and purge.
#include "platform/DeviceNamespace.h"
#include "platform/IoQueue.h"

#include <gtest/gtest.h>

using Platform::DeviceFile;
using Platform::DeviceNamespace;
using Platform::IoQueue;
using Platform::IoRequest;

namespace {

// A device whose requests wait in a manual queue; it counts its file events.
class QueueingDevice : public Platform::DeviceObject
{
public:
    // With the defaults the device is exclusive and accepts opens. A createStatus other than
    // success makes fileCreate refuse each open.
    explicit QueueingDevice(bool exclusive = true, Platform::NtStatus createStatus = Platform::kStatusSuccess)
        : m_exclusive(exclusive), m_createStatus(createStatus)
    {
    }
    bool isExclusive() const override { return m_exclusive; }
    Platform::NtStatus fileCreate() override
    {
        ++creates;
        return m_createStatus;
    }
    void fileCleanup() override
    {
        // Sampled while the cleanup hook runs, so a zero here shows that the file's requests had
        // left the queue before cleanup.
        waitingAtCleanup = queue.waitingCount();
        ++cleanups;
    }
    void fileClose() override { ++closes; }
    void deviceControl(const std::shared_ptr<IoRequest>& request) override
    {
        // A queue that refuses a request leaves it uncompleted, so the device has to complete it
        // here or it would stay pending.
        if (queue.add(request) != Platform::kStatusSuccess)
            request->complete(Platform::kStatusInvalidDeviceState);
    }

    IoQueue queue;
    int creates = 0;
    int cleanups = 0;
    int closes = 0;
    // Starts at a count no test reaches, so a cleanup that did not run cannot pass for one that
    // found the queue empty.
    size_t waitingAtCleanup = 99;

private:
    const bool m_exclusive;
    const Platform::NtStatus m_createStatus;
};

TEST(DeviceNamespaceTest, NamesOpensAndTheirCodes)
{
    DeviceNamespace names;
    auto exclusive = std::make_shared<QueueingDevice>();
    auto shared = std::make_shared<QueueingDevice>(false);
    auto refusing = std::make_shared<QueueingDevice>(true, Platform::kStatusInvalidDeviceState);
    EXPECT_EQ(names.add("one", exclusive), 0u);
    // A name that is taken gives 183 and keeps its first device: the later open of "one" reaches
    // the exclusive device, not the shared one.
    EXPECT_EQ(names.add("one", shared), 183u);
    EXPECT_EQ(names.add("two", shared), 0u);
    EXPECT_EQ(names.add("three", refusing), 0u);

    std::unique_ptr<DeviceFile> a, b, c;
    EXPECT_EQ(names.open("\\\\.\\missing", a), 2u);
    EXPECT_EQ(names.open("\\\\.\\one", a), 0u);
    EXPECT_EQ(names.open("one", b), 32u);
    EXPECT_FALSE(b);
    EXPECT_EQ(names.open("\\\\.\\two", b), 0u);
    EXPECT_EQ(names.open("two", c), 0u);
    std::unique_ptr<DeviceFile> refused;
    // The failure status from fileCreate reaches the opener as 5, and the file pointer stays
    // empty.
    EXPECT_EQ(names.open("three", refused), 5u);
    EXPECT_FALSE(refused);
    // A refused open leaves the device free for the next one.
    EXPECT_EQ(names.open("three", refused), 5u);
    // Both attempts got as far as fileCreate. Had the first one kept the exclusive hold, the
    // second would have given 32 instead of 5.
    EXPECT_EQ(refusing->creates, 2);

    // Destroying the DeviceFile closes it: the device sees one cleanup and one close, and the name
    // can be opened again.
    a.reset();
    EXPECT_EQ(exclusive->cleanups, 1);
    EXPECT_EQ(exclusive->closes, 1);
    EXPECT_EQ(names.open("one", a), 0u);

    // Removed names open no more; open files keep their device.
    names.remove("one", exclusive.get());
    EXPECT_FALSE(names.contains("one"));
    // The file was opened before the name was removed, and its request still arrives in the
    // device's queue.
    std::shared_ptr<IoRequest> request = a->deviceControl(1, {}, 0);
    ASSERT_TRUE(request);
    EXPECT_EQ(exclusive->queue.waitingCount(), 1u);
    std::unique_ptr<DeviceFile> later;
    EXPECT_EQ(names.open("one", later), 2u);
}

TEST(DeviceNamespaceTest, ClosingCancelsTheFilesRequestsBeforeCleanup)
{
    DeviceNamespace names;
    auto device = std::make_shared<QueueingDevice>();
    ASSERT_EQ(names.add("dev", device), 0u);
    std::unique_ptr<DeviceFile> file;
    ASSERT_EQ(names.open("dev", file), 0u);
    // Nothing takes requests from this device's queue, so both stay pending until the file is
    // closed.
    std::shared_ptr<IoRequest> first = file->deviceControl(1, {1, 2}, 4);
    std::shared_ptr<IoRequest> second = file->deviceControl(2, {}, 0);
    EXPECT_FALSE(first->isCompleted());

    file->close();
    EXPECT_EQ(first->status(), Platform::kStatusCancelled);
    EXPECT_EQ(second->status(), Platform::kStatusCancelled);
    EXPECT_EQ(device->waitingAtCleanup, 0u);
    // A closed file hands out null instead of a request, so callers have to check the result.
    EXPECT_EQ(file->deviceControl(3, {}, 0), nullptr);
    // Closing twice is allowed, and the second call does not reach the device: closes stays at
    // one.
    file->close();
    EXPECT_EQ(device->closes, 1);
}

TEST(DeviceNamespaceTest, QueueCancelPurgeAndPutBack)
{
    IoQueue queue;
    auto a = IoRequest::deviceControl(1, {}, 8);
    auto b = IoRequest::deviceControl(2, {}, 8);
    auto c = IoRequest::deviceControl(3, {}, 8);
    // Cancelled before it reaches the queue: cancelled once it does.
    c->cancel();
    EXPECT_FALSE(c->isCompleted());
    ASSERT_EQ(queue.add(a), Platform::kStatusSuccess);
    ASSERT_EQ(queue.add(b), Platform::kStatusSuccess);
    // Adding succeeds although the earlier cancel completes c at once. It does not count as
    // waiting, which leaves a and b.
    ASSERT_EQ(queue.add(c), Platform::kStatusSuccess);
    EXPECT_EQ(c->status(), Platform::kStatusCancelled);
    EXPECT_EQ(queue.waitingCount(), 2u);

    // A taken request cannot be cancelled by the queue; put back, it can.
    std::shared_ptr<IoRequest> taken = queue.takeNext();
    ASSERT_EQ(taken, a);
    EXPECT_EQ(queue.heldCount(), 1u);
    // While the request is taken, cancel merely leaves a mark. Whoever holds the request decides
    // when it completes.
    a->cancel();
    EXPECT_FALSE(a->isCompleted());
    // Putting a back makes the queue act on that mark: a completes as cancelled instead of waiting
    // again, so the next take gives b.
    queue.putBackFirst(a);
    EXPECT_EQ(a->status(), Platform::kStatusCancelled);
    EXPECT_EQ(queue.heldCount(), 0u);
    EXPECT_EQ(queue.takeNext(), b);
    // The taker tells the queue that it is done with b, and then completes the request itself.
    queue.finished(b);
    EXPECT_TRUE(b->complete(Platform::kStatusSuccess, 3));
    // The first completion wins. The second returns false and changes neither the status nor the
    // information value of 3.
    EXPECT_FALSE(b->complete(Platform::kStatusCancelled, 0));
    EXPECT_EQ(b->status(), Platform::kStatusSuccess);
    EXPECT_EQ(b->information(), 3u);

    auto d = IoRequest::deviceControl(4, {}, 8);
    ASSERT_EQ(queue.add(d), Platform::kStatusSuccess);
    // Purging cancels what is waiting and also shuts the queue: the later add of e is refused, and
    // e is left uncompleted for its owner.
    queue.purge();
    EXPECT_EQ(d->status(), Platform::kStatusCancelled);
    auto e = IoRequest::deviceControl(5, {}, 8);
    EXPECT_EQ(queue.add(e), Platform::kStatusInvalidDeviceState);
    EXPECT_FALSE(e->isCompleted());
}

TEST(DeviceNamespaceTest, BuffersAreGivenOnlyWhenLargeEnough)
{
    struct Case
    {
        size_t input;
        size_t output;
        size_t min;
        bool inputGiven;
        // A buffer is given when it is not empty and holds at least min bytes. In the third case
        // 19 input bytes fall short of 20 while 20 output bytes are just enough; in the first,
        // empty buffers are refused even though the minimum is 0.
        bool outputGiven;
    } const cases[] = {
        {0, 0, 0, false, false},
        {20, 16, 20, true, false},
        {19, 20, 20, false, true},
        {1, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min);
        auto request = IoRequest::deviceControl(1, std::vector<uint8_t>(c.input, 1), c.output);
        const uint8_t* in = nullptr;
        uint8_t* out = nullptr;
        size_t length = 0;
        EXPECT_EQ(request->retrieveInputBuffer(c.min, in, length) == Platform::kStatusSuccess, c.inputGiven);
        // A refused call has to leave the pointer null, so both the status and the pointer are
        // compared with the expected result.
        EXPECT_EQ(in != nullptr, c.inputGiven);
        EXPECT_EQ(request->retrieveOutputBuffer(c.min, out, length) == Platform::kStatusSuccess,
                  c.outputGiven);
        EXPECT_EQ(out != nullptr, c.outputGiven);
    }
}

} // namespace
