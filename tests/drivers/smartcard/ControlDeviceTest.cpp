// The control device over a scripted reader whose answers the test gives:
// header checks, response records, pairing with waiting get-response
// requests, cancelling, counts and the connect record.
#include "FilterFixture.h"

#include "drivers/smartcard/ControlDevice.h"

#include <cstring>

using namespace SmartcardFilter;
using Platform::IoRequest;
using Platform::NtStatus;

namespace {

// The path through these tests: deviceRequest hands a request to the scripted reader and completes
// at once, completeOldest answers the reader's oldest request, and that answer becomes a record.
// getResponse fetches the oldest record, or waits if there is none. Leaving either half out shifts
// the pairing for the calls that follow.
class ControlDeviceTest : public FilterFixture
{
};

// One header and the bytes sent with it. A header is accepted if inputLength and outputLength are
// at most 16384, totalSize is exactly 20 + inputLength, and that many bytes were really passed.
struct HeaderCase
{
    const char* name;
    uint32_t totalSize;
    uint32_t inputLength;
    uint32_t outputLength;
    size_t payloadBytes; // input bytes actually passed after the header
    NtStatus expected;
};

TEST_F(ControlDeviceTest, HeadersAreCheckedAgainstTheLimitsAndTheBytesPassed)
{
    // Each refused row breaks one rule and keeps the others: 16405 is 20 + 16385, so just the
    // input limit fails, and the total of 31 comes with 11 payload bytes, so just the sum is
    // wrong.
    const HeaderCase cases[] = {
        {"largest input and output", 16404, 16384, 16384, 16384, Platform::kStatusSuccess},
        {"input of 16385", 16405, 16385, 0, 16385, Platform::kStatusInvalidParameter},
        {"output of 16385", 20, 0, 16385, 0, Platform::kStatusInvalidParameter},
        {"total one above 20 + input", 31, 10, 0, 11, Platform::kStatusInvalidParameter},
        {"total one below 20 + input", 29, 10, 0, 10, Platform::kStatusInvalidParameter},
        {"declared size beyond the bytes passed", 120, 100, 0, 50, Platform::kStatusInvalidParameter},
        {"declared size beyond the bytes passed, all limits met", 16404, 16384, 16, 1,
         Platform::kStatusInvalidParameter},
    };
    uint32_t id = 1;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload(c.payloadBytes, 0x5A);
        std::shared_ptr<IoRequest> request = file->deviceControl(
            kScCtlIoctlDeviceRequest,
            requestRecord(c.totalSize, id++, kIoctlSmartcardTransmit, c.inputLength, c.outputLength, payload),
            0);
        // Completion here means the request was accepted or refused, not that the reader has
        // answered; the reader's result travels in a record.
        ASSERT_TRUE(request->isCompleted());
        EXPECT_EQ(request->status(), c.expected);
        if (c.expected == Platform::kStatusSuccess) {
            ASSERT_EQ(reader->pendingCount(), 1u);
            std::shared_ptr<IoRequest> sent = reader->oldest();
            EXPECT_EQ(sent->controlCode(), kIoctlSmartcardTransmit);
            EXPECT_EQ(sent->inputLength(), c.inputLength);
            EXPECT_EQ(sent->outputLength(), c.outputLength);
            // Answer and fetch the record, so the next row starts with an idle reader and no
            // record left over.
            reader->completeOldest(Platform::kStatusSuccess);
            ASSERT_TRUE(getResponse()->isCompleted());
        } else {
            EXPECT_EQ(reader->pendingCount(), 0u);
        }
    }
    EXPECT_EQ(status().records, 0u);

    // Fewer than 20 bytes: the framework's buffer-too-small.
    std::shared_ptr<IoRequest> shortRecord =
        file->deviceControl(kScCtlIoctlDeviceRequest, std::vector<uint8_t>(19, 0), 0);
    EXPECT_EQ(shortRecord->status(), Platform::kStatusBufferTooSmall);
}

TEST_F(ControlDeviceTest, ZeroLengthRequestIsSentWithoutBuffersAndAnsweredWithAHeaderOnly)
{
    std::shared_ptr<IoRequest> request = deviceRequest(7, kIoctlSmartcardGetState);
    ASSERT_EQ(request->status(), Platform::kStatusSuccess);
    ASSERT_EQ(reader->pendingCount(), 1u);
    EXPECT_EQ(reader->oldest()->inputLength(), 0u);
    EXPECT_EQ(reader->oldest()->outputLength(), 0u);
    reader->completeOldest(Platform::kStatusSuccess);

    std::shared_ptr<IoRequest> response = getResponse();
    ASSERT_TRUE(response->isCompleted());
    EXPECT_EQ(response->status(), Platform::kStatusSuccess);
    EXPECT_EQ(response->information(), 16u);
    const ResponseRecord record = parse(*response);
    EXPECT_EQ(record.size, 16u);
    EXPECT_EQ(record.requestId, 7u);
    EXPECT_EQ(record.dataLength, 0u);
}

// One reader answer and the record it must turn into. returned and reported are separate so a
// reader can claim more bytes than it wrote.
struct ReaderResultCase
{
    const char* name;
    NtStatus readerStatus;
    uint32_t outputLength;
    size_t returned; // bytes the reader writes
    size_t reported; // information the reader reports
    NtStatus recordStatus;
    uint32_t recordDataLength;
};

TEST_F(ControlDeviceTest, ReaderResultsBecomeRecords)
{
    // No-more-entries is turned into success and keeps its data. A claim of 4096 bytes for an
    // 8-byte buffer is cut to 8, giving a record of 16 + 8 = 24 bytes.
    const ReaderResultCase cases[] = {
        {"success with data", Platform::kStatusSuccess, 258, 2, 2, Platform::kStatusSuccess, 2},
        {"no more entries counts as success", Platform::kStatusNoMoreEntries, 8, 4, 4,
         Platform::kStatusSuccess, 4},
        {"over-reported count is cut to the buffer", Platform::kStatusSuccess, 8, 8, 4096,
         Platform::kStatusSuccess, 8},
        {"failure passes unchanged", Platform::kStatusNoMedia, 8, 0, 0, Platform::kStatusNoMedia, 0},
        {"largest answer", Platform::kStatusSuccess, 16384, 16384, 16384, Platform::kStatusSuccess, 16384},
    };
    uint32_t id = 100;
    for (const ReaderResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> answer(c.returned);
        // 7 is odd, so the byte pattern repeats only after 256 bytes; a shifted or cut copy shows
        // in the comparison.
        for (size_t i = 0; i < answer.size(); ++i)
            answer[i] = uint8_t(i * 7 + 1);
        // The call succeeds in the failing case too; the reader's failure is reported in the
        // record.
        ASSERT_EQ(
            deviceRequest(id, kIoctlSmartcardTransmit, {0, 0, 0, 0, 0, 0, 0, 0}, c.outputLength)->status(),
            Platform::kStatusSuccess);
        reader->completeOldest(c.readerStatus, answer, c.reported);
        std::shared_ptr<IoRequest> response = getResponse();
        ASSERT_TRUE(response->isCompleted());
        const ResponseRecord record = parse(*response);
        EXPECT_EQ(record.requestId, id);
        EXPECT_EQ(record.status, c.recordStatus);
        EXPECT_EQ(record.dataLength, c.recordDataLength);
        EXPECT_EQ(record.size, 16u + c.recordDataLength);
        EXPECT_EQ(record.data, std::vector<uint8_t>(answer.begin(), answer.begin() + c.recordDataLength));
        ++id;
    }
}

TEST_F(ControlDeviceTest, RecordsArePairedWithWaitingRequestsInOrder)
{
    // Two records before anyone waits.
    deviceRequest(1, kIoctlSmartcardTransmit, {1}, 4);
    deviceRequest(2, kIoctlSmartcardTransmit, {2}, 4);
    reader->completeOldest(Platform::kStatusSuccess, {0xA1});
    reader->completeOldest(Platform::kStatusSuccess, {0xB2, 0xB3});
    EXPECT_EQ(status().records, 2u);
    std::shared_ptr<IoRequest> first = getResponse();
    std::shared_ptr<IoRequest> second = getResponse();
    ASSERT_TRUE(first->isCompleted());
    ASSERT_TRUE(second->isCompleted());
    EXPECT_EQ(parse(*first).requestId, 1u);
    EXPECT_EQ(parse(*first).data, std::vector<uint8_t>({0xA1}));
    EXPECT_EQ(parse(*second).requestId, 2u);
    EXPECT_EQ(parse(*second).data, std::vector<uint8_t>({0xB2, 0xB3}));

    // Two waiting requests before the records: the oldest gets the first.
    std::shared_ptr<IoRequest> third = getResponse();
    std::shared_ptr<IoRequest> fourth = getResponse();
    EXPECT_FALSE(third->isCompleted());
    EXPECT_EQ(status().waitingRequests, 2u);
    deviceRequest(3, kIoctlSmartcardTransmit, {3}, 4);
    deviceRequest(4, kIoctlSmartcardTransmit, {4}, 4);
    reader->completeOldest(Platform::kStatusSuccess);
    // One record completes one waiting request; the second stays until another record arrives.
    ASSERT_TRUE(third->isCompleted());
    EXPECT_FALSE(fourth->isCompleted());
    reader->completeOldest(Platform::kStatusSuccess);
    ASSERT_TRUE(fourth->isCompleted());
    EXPECT_EQ(parse(*third).requestId, 3u);
    EXPECT_EQ(parse(*fourth).requestId, 4u);
    const ControlStatus counts = status();
    EXPECT_EQ(counts.records, 0u);
    EXPECT_EQ(counts.waitingRequests, 0u);
    EXPECT_EQ(counts.heldRequests, 0u);
}

TEST_F(ControlDeviceTest, TooSmallWaiterFailsAndTheRecordStaysFirst)
{
    // The record takes 16 + 4096 = 4112 bytes, so a 4096-byte buffer, though large enough for the
    // data, is 16 short.
    deviceRequest(9, kIoctlSmartcardTransmit, {0}, 4096);
    reader->completeOldest(Platform::kStatusSuccess, std::vector<uint8_t>(4096, 0x33));
    deviceRequest(10, kIoctlSmartcardTransmit, {0}, 4);
    reader->completeOldest(Platform::kStatusSuccess, {1, 2});

    std::shared_ptr<IoRequest> small = getResponse(4096);
    ASSERT_TRUE(small->isCompleted());
    EXPECT_EQ(small->status(), Platform::kStatusBufferTooSmall);
    EXPECT_EQ(small->information(), 0u);
    // The failed request consumes nothing. It is not given the second record either, although
    // those 18 bytes would fit, because records leave in order.
    EXPECT_EQ(status().records, 2u);

    std::shared_ptr<IoRequest> large = getResponse(16400);
    ASSERT_TRUE(large->isCompleted());
    EXPECT_EQ(large->status(), Platform::kStatusSuccess);
    EXPECT_EQ(large->information(), 4112u);
    EXPECT_EQ(parse(*large).requestId, 9u);
    EXPECT_EQ(parse(*getResponse()).requestId, 10u);
}

TEST_F(ControlDeviceTest, CancelledWaiterGetsCancelledAndKeepsNoPlace)
{
    std::shared_ptr<IoRequest> cancelled = getResponse();
    std::shared_ptr<IoRequest> next = getResponse();
    cancelled->cancel();
    ASSERT_TRUE(cancelled->isCompleted());
    EXPECT_EQ(cancelled->status(), Platform::kStatusCancelled);
    EXPECT_EQ(status().waitingRequests, 1u);

    // The cancelled request was first in line. Had it kept its place, this record would go to a
    // request that is already completed and be lost to the client.
    deviceRequest(5, kIoctlSmartcardTransmit, {0}, 2);
    reader->completeOldest(Platform::kStatusSuccess, {0x90, 0x00});
    ASSERT_TRUE(next->isCompleted());
    EXPECT_EQ(parse(*next).requestId, 5u);

    // Closing the file cancels what still waits.
    std::shared_ptr<IoRequest> pending = getResponse();
    file->close();
    ASSERT_TRUE(pending->isCompleted());
    EXPECT_EQ(pending->status(), Platform::kStatusCancelled);
}

TEST_F(ControlDeviceTest, StatusCountsWaitersRecordsAndWaitingRequests)
{
    ControlStatus counts = status();
    EXPECT_EQ(counts.waiters, 0u);
    EXPECT_EQ(counts.records, 0u);
    EXPECT_EQ(counts.waitingRequests, 0u);

    deviceRequest(1, kIoctlSmartcardIsPresent); // no card seen: waits
    deviceRequest(2, kIoctlSmartcardIsPresent);
    deviceRequest(3, kIoctlSmartcardTransmit, {0}, 2);
    deviceRequest(4, kIoctlSmartcardTransmit, {0}, 2);
    // The presence requests wait in the device rather than at the reader, so these two answers go
    // to requests 3 and 4 and both waiters remain.
    reader->completeOldest(Platform::kStatusSuccess);
    reader->completeOldest(Platform::kStatusSuccess);
    counts = status();
    EXPECT_EQ(counts.waiters, 2u);
    EXPECT_EQ(counts.records, 2u);
    EXPECT_EQ(counts.waitingRequests, 0u);

    // These two take the stored records, so the third call finds none and waits. The presence
    // requests stay unanswered and give it nothing.
    getResponse();
    getResponse();
    std::shared_ptr<IoRequest> waiting = getResponse();
    counts = status();
    EXPECT_EQ(counts.records, 0u);
    EXPECT_EQ(counts.waitingRequests, 1u);
    EXPECT_EQ(counts.heldRequests, 0u);

    EXPECT_EQ(file->deviceControl(kScCtlIoctlGetStatus, {}, 15)->status(), Platform::kStatusBufferTooSmall);
}

TEST_F(ControlDeviceTest, ConnectGivesTheReaderDescriptionAnyNumberOfTimes)
{
    // The expected record is laid out by hand. Bytes not written below stay zero from the fill,
    // and the whole vector is compared, so the gaps after the texts must be zero in the device's
    // answer too.
    std::vector<uint8_t> expected(104, 0);
    const uint8_t head[] = {1, 0, 0, 0, 0x50, 0x01, 0, 0, 8, 0};
    std::memcpy(expected.data(), head, sizeof(head));
    std::memcpy(expected.data() + 10, "Kv Inc.", 7);
    expected[42] = 29;
    std::memcpy(expected.data() + 44, "QXS Remote Smart Card Reader", 28);
    expected[78] = 1;
    const uint32_t words[] = {3, 0x20, 4000, 4000, 0x2A01, 0xFC};
    // Six words from offset 80 end at 80 + 4 x 6 = 104, the full record size.
    for (size_t i = 0; i < 6; ++i)
        writeU32(expected.data() + 80 + 4 * i, words[i]);

    // Exactly fitting and larger buffers both get 104 bytes, and connecting a second time gives
    // the same record.
    for (size_t bufferLength : {size_t(104), size_t(200)}) {
        std::shared_ptr<IoRequest> connect = file->deviceControl(kScCtlIoctlConnect, {}, bufferLength);
        ASSERT_TRUE(connect->isCompleted());
        EXPECT_EQ(connect->status(), Platform::kStatusSuccess);
        EXPECT_EQ(connect->returnedBytes(), expected);
    }
    // 103 is one byte short of the record; an unknown control code is refused with its own status.
    EXPECT_EQ(file->deviceControl(kScCtlIoctlConnect, {}, 103)->status(), Platform::kStatusBufferTooSmall);
    EXPECT_EQ(file->deviceControl(0xB0B38020u, {}, 16)->status(), Platform::kStatusInvalidDeviceRequest);
}

TEST_F(ControlDeviceTest, RequestIdsAndReaderCodesPassUnchecked)
{
    // Ids are the client's: duplicates give a record each; any reader code
    // goes to the reader as it is.
    for (uint32_t code : {kIoctlSmartcardTransmit, kIoctlSmartcardTransmit, 0x00000000u, 0xFFFFFFFFu}) {
        ASSERT_EQ(deviceRequest(42, code, {1}, 1)->status(), Platform::kStatusSuccess);
        // With one request pending, oldest() is the one just sent; completing it in each round
        // keeps that true.
        ASSERT_EQ(reader->pendingCount(), 1u);
        EXPECT_EQ(reader->oldest()->controlCode(), code);
        reader->completeOldest(Platform::kStatusNotSupported);
    }
    // Four requests with id 42 give four records: a repeated id neither replaces nor merges an
    // earlier one, so clients must keep their ids apart themselves.
    for (int n = 0; n < 4; ++n) {
        const ResponseRecord record = parse(*getResponse());
        EXPECT_EQ(record.requestId, 42u);
        EXPECT_EQ(record.status, Platform::kStatusNotSupported);
    }
}

// A client that sends faster than the card answers: the requests over the
// bound that wait at the reader are not sent; each is answered at once with
// a record that refuses it. Once the reader answers one, the next is sent
// again; a refused send frees its place too.
TEST_F(ControlDeviceTest, RequestsOverTheBoundWaitingAtTheReaderAreRefusedAtOnceWithARecord)
{
    const uint32_t bound = static_cast<uint32_t>(kMaxReaderRequests);
    // The calls over the bound succeed as well, because the refusal is delivered in a record.
    for (uint32_t id = 1; id <= bound + 2; ++id)
        ASSERT_EQ(deviceRequest(id, kIoctlSmartcardTransmit, {0}, 2)->status(), Platform::kStatusSuccess);
    EXPECT_EQ(reader->pendingCount(), kMaxReaderRequests);
    ASSERT_EQ(status().records, 2u);
    // Nothing at the reader has been answered yet, so the two refusals are the oldest records and
    // come before the answer to request 1.
    for (uint32_t id : {bound + 1, bound + 2}) {
        std::shared_ptr<IoRequest> response = getResponse();
        ASSERT_TRUE(response->isCompleted());
        const ResponseRecord record = parse(*response);
        EXPECT_EQ(record.requestId, id);
        EXPECT_EQ(record.status, Platform::kStatusInsufficientResources);
        EXPECT_EQ(record.dataLength, 0u);
    }

    reader->completeOldest(Platform::kStatusSuccess, {0x90, 0x00});
    EXPECT_EQ(parse(*getResponse()).requestId, 1u);
    // Takes the place freed by the answer to request 1: it goes to the reader and no refusal
    // record appears.
    deviceRequest(100, kIoctlSmartcardTransmit, {0}, 2);
    EXPECT_EQ(reader->pendingCount(), kMaxReaderRequests);
    EXPECT_EQ(status().records, 0u);

    reader->completeOldest(Platform::kStatusSuccess);
    // One place is free here. The reader refuses 101, which has to give the place back; if it
    // stayed taken, 102 would be over the bound, answered with a record, and the reader would hold
    // one request fewer.
    reader->refuseWith(Platform::kStatusInsufficientResources);
    EXPECT_EQ(deviceRequest(101, kIoctlSmartcardTransmit, {0}, 2)->status(),
              Platform::kStatusInsufficientResources);
    reader->refuseWith(Platform::kStatusSuccess);
    EXPECT_EQ(deviceRequest(102, kIoctlSmartcardTransmit, {0}, 2)->status(), Platform::kStatusSuccess);
    EXPECT_EQ(reader->pendingCount(), kMaxReaderRequests);
    while (reader->pendingCount() > 0)
        reader->completeOldest(Platform::kStatusSuccess);
}

// A refusal by the reader itself fails the call and leaves no record, whereas a request over the
// bound succeeds and gets one. A client waits for a record just when the call succeeded.
TEST_F(ControlDeviceTest, RefusedSendFailsTheCallAndProducesNoRecord)
{
    reader->refuseWith(Platform::kStatusInsufficientResources);
    EXPECT_EQ(deviceRequest(1, kIoctlSmartcardTransmit, {0}, 2)->status(),
              Platform::kStatusInsufficientResources);
    EXPECT_EQ(status().records, 0u);
}

} // namespace
