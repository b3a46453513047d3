// The filter above the reader: local requests passed down, the power rule,
// presence results answering the control device's waiters, one filter for
// the first reader until its device is removed, and what open, close and
// surprise removal drop.
#include "FilterFixture.h"

#include "support/Gate.h"

#include "drivers/smartcard/ControlDevice.h"
#include "platform/RegistryModel.h"

#include <chrono>
#include <thread>

using namespace SmartcardFilter;
using Platform::IoRequest;
using Platform::NtStatus;

namespace {

// Two helpers drive the filter from its two sides. One plays a local request straight into the
// filter and answers it at the scripted reader; the other empties the control device's records
// through the open file. Both assume the fixture's file is open.
class FilterDeviceTest : public FilterFixture
{
protected:
    // A local presence request of the given code, answered by the reader.
    void localPresence(uint32_t code, NtStatus readerStatus)
    {
        std::shared_ptr<IoRequest> local = IoRequest::deviceControl(code, {}, 0);
        filter->ioDeviceControl(local);
        // The reader must be idle before the call. With an older request still pending the count
        // would be 2, and completeOldest would answer that request instead of this one. A failed
        // ASSERT here leaves only the helper, and the calling test runs on.
        ASSERT_EQ(reader->pendingCount(), 1u);
        reader->completeOldest(readerStatus);
        ASSERT_TRUE(local->isCompleted());
        EXPECT_EQ(local->status(), readerStatus);
    }

    // Every record waiting now, in order.
    std::vector<ResponseRecord> drain()
    {
        std::vector<ResponseRecord> records;
        // The count is read once, before the loop, so exactly as many responses are asked for as
        // there are records. One request too many would stay waiting and take a record that a
        // later check expects.
        for (uint32_t n = status().records; n > 0; --n) {
            std::shared_ptr<IoRequest> response = getResponse();
            EXPECT_TRUE(response->isCompleted());
            records.push_back(parse(*response));
        }
        return records;
    }
};

TEST_F(FilterDeviceTest, AbsenceWithNoCardSeenIsAnsweredAtOnce)
{
    EXPECT_FALSE(filter->cardPresent());
    // This status belongs to the sending request and only says that the filter took it. The answer
    // to the absence question comes separately, as a record.
    ASSERT_EQ(deviceRequest(3, kIoctlSmartcardIsAbsent)->status(), Platform::kStatusSuccess);
    // Nothing is pending at the reader, so the answer came from the filter's own idea of the card.
    EXPECT_EQ(reader->pendingCount(), 0u);
    const std::vector<ResponseRecord> records = drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].requestId, 3u);
    EXPECT_EQ(records[0].status, Platform::kStatusSuccess);
    EXPECT_EQ(status().waiters, 0u);
}

// One result for a local presence wait: localStatus is what the reader completes it with and also
// what each waiter's record must carry, and presentAfter is the card state expected afterwards.
struct LocalPresenceCase
{
    const char* name;
    NtStatus localStatus;
    bool presentAfter;
};

TEST_F(FilterDeviceTest, LocalPresenceResultAnswersTheWaitersOfItsCodeOldestFirst)
{
    const LocalPresenceCase cases[] = {
        {"cancelled local wait", Platform::kStatusCancelled, false},
        {"card inserted", Platform::kStatusSuccess, true},
    };
    for (const LocalPresenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new filter that has seen no card and has no waiters. The
        // inserted case has to stay last, because the checks after the loop rely on the card being
        // present.
        restart(std::nullopt);
        deviceRequest(11, kIoctlSmartcardIsPresent);
        deviceRequest(12, kIoctlSmartcardIsPresent);
        EXPECT_FALSE(filter->cardPresent());
        // With no card seen, a presence request is accepted but gets no record until a local
        // result arrives.
        EXPECT_EQ(drain().size(), 0u);
        EXPECT_EQ(status().waiters, 2u);

        // One local result must answer both waiters: the cancelled case gives records 11 and 12
        // the cancelled status and leaves the card absent, the success case marks it present.
        localPresence(kIoctlSmartcardIsPresent, c.localStatus);
        EXPECT_EQ(filter->cardPresent(), c.presentAfter);
        const std::vector<ResponseRecord> records = drain();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].requestId, 11u);
        EXPECT_EQ(records[1].requestId, 12u);
        for (const ResponseRecord& record : records) {
            EXPECT_EQ(record.status, c.localStatus);
            // 16 bytes is the record header alone, four 32-bit words, as a presence answer carries
            // no data.
            EXPECT_EQ(record.size, 16u);
        }
        EXPECT_EQ(status().waiters, 0u);
    }

    // With the card present, absence requests wait and presence ones do not;
    // a local presence result leaves the absence waiters alone.
    deviceRequest(21, kIoctlSmartcardIsAbsent);
    deviceRequest(22, kIoctlSmartcardIsPresent);
    // Only request 22 has a record, since the card is present; 21 stays among the waiters.
    std::vector<ResponseRecord> records = drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].requestId, 22u);
    localPresence(kIoctlSmartcardIsPresent, Platform::kStatusSuccess);
    EXPECT_EQ(status().waiters, 1u);
    EXPECT_EQ(drain().size(), 0u);

    // A successful local absence result both clears the card state and releases request 21, the
    // one waiter left.
    localPresence(kIoctlSmartcardIsAbsent, Platform::kStatusSuccess);
    EXPECT_FALSE(filter->cardPresent());
    records = drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].requestId, 21u);
    EXPECT_EQ(records[0].status, Platform::kStatusSuccess);
}

// Fills the waiters to their bound, sends one more, then frees them all with a single local result
// and checks that a new request can wait again.
TEST_F(FilterDeviceTest, PresenceWaitersAreBoundedAndTheRestRefusedWithARecord)
{
    for (uint32_t id = 0; id < kMaxPresenceWaiters; ++id)
        ASSERT_EQ(deviceRequest(id, kIoctlSmartcardIsPresent)->status(), Platform::kStatusSuccess);
    EXPECT_EQ(status().records, 0u);
    // Even the request over the bound is sent successfully. Its refusal shows only in the record,
    // so a client that looked just at this status would miss it.
    ASSERT_EQ(deviceRequest(999, kIoctlSmartcardIsPresent)->status(), Platform::kStatusSuccess);
    ControlStatus counts = status();
    EXPECT_EQ(counts.waiters, kMaxPresenceWaiters);
    ASSERT_EQ(counts.records, 1u);
    // Taking the refusal here also keeps it out of the drain below, which then counts only the
    // records of the waiters.
    const ResponseRecord refused = parse(*getResponse());
    EXPECT_EQ(refused.requestId, 999u);
    EXPECT_EQ(refused.status, Platform::kStatusInsufficientResources);

    // Answered waiters make room again.
    localPresence(kIoctlSmartcardIsPresent, Platform::kStatusCancelled);
    EXPECT_EQ(drain().size(), kMaxPresenceWaiters);
    deviceRequest(1000, kIoctlSmartcardIsPresent);
    EXPECT_EQ(status().waiters, 1u);
}

// One card change. The code is used for both the remote request and the local wait, and the change
// turns presentBefore into its opposite.
struct StateChangeCase
{
    const char* name;
    uint32_t code;
    bool presentBefore;
};

// The card changes on the reader's thread while a remote request has read
// the card state and not yet joined the waiters: the change waits for the
// request, and then answers it.
TEST_F(FilterDeviceTest, ACardChangeWhileARemoteRequestReadsTheStateAnswersIt)
{
    const StateChangeCase cases[] = {
        {"card inserted under a presence request", kIoctlSmartcardIsPresent, false},
        {"card removed under an absence request", kIoctlSmartcardIsAbsent, true},
    };
    // How long the request stays between reading the state and joining the
    // waiters: time enough for a change that is not held off to land there.
    const std::chrono::milliseconds heldBetween(250);
    for (const StateChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart(std::nullopt);
        // A new filter has seen no card, so the removal case first makes it present through a
        // successful local presence result.
        if (c.presentBefore)
            localPresence(kIoctlSmartcardIsPresent, Platform::kStatusSuccess);
        // The local wait that the card's change answers.
        std::shared_ptr<IoRequest> local = IoRequest::deviceControl(c.code, {}, 0);
        // This request stays pending at the reader. Completing it from the other thread is what
        // changes the card state in the filter.
        filter->ioDeviceControl(local);
        ASSERT_EQ(reader->pendingCount(), 1u);

        QxTest::Gate stateRead;
        QxTest::Gate changed;
        // The card thread waits until the remote request has read the state, then completes the
        // local wait. It opens the second gate whether or not its own wait succeeded, so the waits
        // on that gate end in either case.
        std::thread card([&] {
            if (stateRead.wait())
                reader->completeOldest(Platform::kStatusSuccess);
            changed.open();
        });
        bool hookRan = false;
        // The hook runs inside deviceRequest, after the state is read and before the request joins
        // the waiters. It lets the card thread go and then holds the request in that gap.
        filter->setPresenceReadHook([&] {
            hookRan = true;
            stateRead.open();
            // This wait is expected to run out: the change must stay blocked until the request has
            // joined. A passing case therefore takes at least the 250 ms of heldBetween.
            EXPECT_FALSE(changed.wait(heldBetween))
                << "the card changed between the request's state read and its joining the waiters";
        });
        const NtStatus sent = deviceRequest(7, c.code)->status();
        // Opened again in case the hook never ran; otherwise the card thread would still be
        // waiting for this gate when it is joined.
        stateRead.open();
        EXPECT_TRUE(changed.wait());
        card.join();
        // The hook captures this iteration's gates and flag by reference, so it has to be removed
        // before they go out of scope.
        filter->setPresenceReadHook(nullptr);
        EXPECT_EQ(sent, Platform::kStatusSuccess);
        EXPECT_TRUE(hookRan);
        EXPECT_TRUE(local->isCompleted());
        // In the insertion case presentBefore is false, so the card must now be present; in the
        // removal case it must be absent.
        EXPECT_EQ(filter->cardPresent(), !c.presentBefore);

        const std::vector<ResponseRecord> records = drain();
        // Exactly one record shows that the change neither missed the request nor answered it
        // twice.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].requestId, 7u);
        EXPECT_EQ(records[0].status, Platform::kStatusSuccess);
        EXPECT_EQ(status().waiters, 0u);
    }
}

// A registry setting and its effect: an empty value means that the setting is missing from the
// key, and localRefused says whether local card power is then turned down.
struct PowerRuleCase
{
    const char* name;
    std::optional<uint32_t> value;
    bool localRefused;
};

// The same power request is sent locally and through the control device for each setting, to show
// that the rule touches only the local path.
TEST_F(FilterDeviceTest, PowerRuleRefusesLocalCardPowerOnlyWhenSet)
{
    const PowerRuleCase cases[] = {
        {"value missing", std::nullopt, false},
        {"value 0", 0u, false},
        {"value 1", 1u, true},
        {"value 0x100", 0x100u, true},
    };
    for (const PowerRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is written before the driver is built again, so each case needs its own
        // restart.
        restart(c.value);
        EXPECT_EQ(filter->powerControl(), c.localRefused);
        std::shared_ptr<IoRequest> local = IoRequest::deviceControl(kIoctlSmartcardPower, {1, 0, 0, 0}, 64);
        filter->ioDeviceControl(local);
        if (c.localRefused) {
            // A refused request is completed by the filter itself and never gets to the reader, so
            // the pending count stays 0.
            ASSERT_TRUE(local->isCompleted());
            EXPECT_EQ(local->status(), Platform::kStatusInvalidDeviceState);
            EXPECT_EQ(reader->pendingCount(), 0u);
        } else {
            ASSERT_EQ(reader->pendingCount(), 1u);
            reader->completeOldest(Platform::kStatusSuccess, {0x3B, 0x00}, 2);
            EXPECT_EQ(local->status(), Platform::kStatusSuccess);
            EXPECT_EQ(local->returnedBytes(), std::vector<uint8_t>({0x3B, 0x00}));
        }
        // Through the control device, card power always reaches the reader.
        ASSERT_EQ(deviceRequest(5, kIoctlSmartcardPower, {1, 0, 0, 0}, 64)->status(),
                  Platform::kStatusSuccess);
        // The count is 1 in both branches: the local request was either refused or already
        // completed, which leaves only the remote one.
        ASSERT_EQ(reader->pendingCount(), 1u);
        EXPECT_EQ(reader->oldest()->controlCode(), kIoctlSmartcardPower);
        reader->completeOldest(Platform::kStatusSuccess, {0x3B}, 1);
        // Collecting the record shows that the remote request succeeded even in the cases where
        // the local one was refused.
        EXPECT_EQ(parse(*getResponse()).status, Platform::kStatusSuccess);
    }
}

TEST_F(FilterDeviceTest, LocalRequestsPassDownUnchangedWithTheReaderStatus)
{
    std::shared_ptr<IoRequest> read =
        std::make_shared<IoRequest>(IoRequest::kRead, 0, std::vector<uint8_t>{}, 16);
    // A read has no control code and enters through ioDefault, while control requests enter
    // through ioDeviceControl. Both paths are checked.
    filter->ioDefault(read);
    ASSERT_EQ(reader->pendingCount(), 1u);
    // Pointers are compared here: the reader must receive the very same request object, not a
    // copy.
    EXPECT_EQ(reader->oldest(), read);
    // A failure that still carries 2 bytes shows that the information count passes back along with
    // an error status.
    reader->completeOldest(Platform::kStatusIoDeviceError, {7, 7}, 2);
    EXPECT_EQ(read->status(), Platform::kStatusIoDeviceError);
    EXPECT_EQ(read->information(), 2u);

    std::shared_ptr<IoRequest> transmit = IoRequest::deviceControl(kIoctlSmartcardTransmit, {1, 2, 3}, 8);
    filter->ioDeviceControl(transmit);
    EXPECT_EQ(reader->oldest(), transmit);
    reader->completeOldest(Platform::kStatusSuccess, {0x90, 0x00}, 2);
    EXPECT_EQ(transmit->returnedBytes(), std::vector<uint8_t>({0x90, 0x00}));

    reader->refuseWith(Platform::kStatusDeviceRemoved);
    std::shared_ptr<IoRequest> refused = IoRequest::deviceControl(kIoctlSmartcardGetState, {}, 4);
    filter->ioDeviceControl(refused);
    // A request that the reader refuses must end with the reader's own status rather than one
    // chosen by the filter.
    EXPECT_EQ(refused->status(), Platform::kStatusDeviceRemoved);
}

TEST_F(FilterDeviceTest, SecondReaderGetsTheFilterOnlyOnceTheFirstIsRemoved)
{
    std::shared_ptr<ScriptedReader> second = std::make_shared<ScriptedReader>();
    std::shared_ptr<FilterDevice> none;
    // Adding a further reader is no error. The call succeeds and leaves the pointer empty, which
    // is how the caller learns that this reader got no filter.
    EXPECT_EQ(driver->deviceAdd(second, none), Platform::kStatusSuccess);
    EXPECT_FALSE(none);
    EXPECT_EQ(driver->filter(), filter);

    // The first reader's control device still drives the first reader.
    deviceRequest(1, kIoctlSmartcardGetState, {}, 4);
    // This request is left unanswered on purpose; the last check of the test counts it again to
    // show that nothing new went to the first reader.
    EXPECT_EQ(reader->pendingCount(), 1u);
    EXPECT_EQ(second->pendingCount(), 0u);

    // The first reader's device goes: its control device leaves the
    // namespace, and an open file of it answers removed.
    driver->removeDevice();
    EXPECT_FALSE(driver->filter());
    EXPECT_FALSE(deviceNamespace.contains(kControlDeviceName));
    // The file was opened before the removal and stays usable as an object: it answers with a
    // completed request instead of reaching a reader.
    EXPECT_EQ(file->deviceControl(kScCtlIoctlConnect, {}, 104)->status(), Platform::kStatusDeviceRemoved);

    // The next reader added gets the filter and a control device of its own.
    std::shared_ptr<FilterDevice> added;
    ASSERT_EQ(driver->deviceAdd(second, added), Platform::kStatusSuccess);
    ASSERT_TRUE(added);
    EXPECT_EQ(driver->filter(), added);
    std::unique_ptr<Platform::DeviceFile> secondFile;
    ASSERT_EQ(deviceNamespace.open(kControlDeviceName, secondFile), 0u);
    // The record is built by hand because deviceRequest sends through the fixture's file, which
    // still belongs to the removed device. With no payload the total size is the 20-byte header.
    const std::vector<uint8_t> record = requestRecord(20, 2, kIoctlSmartcardGetState, 0, 4, {});
    EXPECT_EQ(secondFile->deviceControl(kScCtlIoctlDeviceRequest, record, 0)->status(),
              Platform::kStatusSuccess);
    EXPECT_EQ(second->pendingCount(), 1u);
    EXPECT_EQ(reader->pendingCount(), 1u);
}

TEST_F(FilterDeviceTest, ControlDeviceIsExclusive)
{
    std::unique_ptr<Platform::DeviceFile> second;
    // An open returns 0 on success and an error code otherwise: 32 while another file holds the
    // device, 2 for a name that is not there. The pointer stays empty on failure.
    EXPECT_EQ(deviceNamespace.open("\\\\.\\kvrscctl", second), 32u);
    EXPECT_FALSE(second);
    EXPECT_EQ(deviceNamespace.open("\\\\.\\nosuchdevice", second), 2u);
    file->close();
    EXPECT_EQ(deviceNamespace.open("\\\\.\\kvrscctl", second), 0u);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->deviceControl(kScCtlIoctlConnect, {}, 104)->status(), Platform::kStatusSuccess);
    // A closed file returns no request at all, unlike a file whose device was removed, so the
    // result must not be dereferenced.
    EXPECT_EQ(file->deviceControl(kScCtlIoctlConnect, {}, 104), nullptr);
}

TEST_F(FilterDeviceTest, OpenAndCloseDropRecordsAndWaiters)
{
    deviceRequest(1, kIoctlSmartcardIsPresent); // waits
    deviceRequest(2, kIoctlSmartcardIsAbsent);  // answered: a record
    // This request stays at the reader through the close, and its answer is delivered further
    // down, while no client is connected.
    deviceRequest(3, kIoctlSmartcardTransmit, {0}, 2);
    ControlStatus counts = status();
    EXPECT_EQ(counts.waiters, 1u);
    EXPECT_EQ(counts.records, 1u);

    file->close();
    // With the file closed, status() has no request to read, so the counts are taken from the
    // filter and its control device directly.
    EXPECT_EQ(filter->waiterCount(), 0u);
    EXPECT_EQ(filter->controlDevice()->recordCount(), 0u);

    // A reader answer that arrives between two clients is not handed to the next.
    reader->completeOldest(Platform::kStatusSuccess, {0x90, 0x00});
    // The late answer is still stored as a record while nobody has the device open. It is the next
    // open that drops it.
    EXPECT_EQ(filter->controlDevice()->recordCount(), 1u);
    ASSERT_EQ(deviceNamespace.open("kvrscctl", file), 0u);
    counts = status();
    EXPECT_EQ(counts.waiters, 0u);
    EXPECT_EQ(counts.records, 0u);
}

TEST_F(FilterDeviceTest, SurpriseRemovalCancelsWaitersThenEveryCodeAnswersRemoved)
{
    deviceRequest(1, kIoctlSmartcardIsPresent);
    deviceRequest(2, kIoctlSmartcardTransmit, {0}, 2);
    // Neither request has a record yet, as one waits for a card and the other for the reader. Both
    // response requests therefore stay waiting.
    std::shared_ptr<IoRequest> waiting = getResponse();
    std::shared_ptr<IoRequest> waitingToo = getResponse();
    EXPECT_FALSE(waiting->isCompleted());
    // A client that asks again as soon as its waiting request is cancelled.
    std::shared_ptr<IoRequest> askedAgain;
    // The completion runs while the removal is cancelling requests and sends a new one from inside
    // it. The device must already refuse by then, or the new request would be left waiting with
    // nobody to cancel it.
    waiting->setCompletion([this, &askedAgain](IoRequest&) { askedAgain = getResponse(); });

    driver->surpriseRemoval();
    ASSERT_TRUE(waiting->isCompleted());
    ASSERT_TRUE(waitingToo->isCompleted());
    EXPECT_EQ(waiting->status(), Platform::kStatusCancelled);
    EXPECT_EQ(waitingToo->status(), Platform::kStatusCancelled);
    EXPECT_EQ(filter->waiterCount(), 0u);
    ASSERT_TRUE(askedAgain);
    ASSERT_TRUE(askedAgain->isCompleted());
    // The status must be removed and not cancelled: the new request was turned down on arrival and
    // never joined those waiting.
    EXPECT_EQ(askedAgain->status(), Platform::kStatusDeviceRemoved);

    // The reader's late answer is dropped.
    reader->completeOldest(Platform::kStatusSuccess, {0x90, 0x00});
    EXPECT_EQ(filter->controlDevice()->recordCount(), 0u);

    for (uint32_t code : {kScCtlIoctlConnect, kScCtlIoctlDeviceRequest, kScCtlIoctlGetDeviceResponse,
                          kScCtlIoctlGetStatus, 0x12345678u}) {
        SCOPED_TRACE(code);
        // Each code gets the same well-formed record and a large output buffer, so the removed
        // status cannot come from a short or malformed request. The last code in the list is
        // outside the named ones and must get the same answer.
        std::shared_ptr<IoRequest> late =
            file->deviceControl(code, requestRecord(20, 9, kIoctlSmartcardGetState, 0, 0, {}), 16400);
        ASSERT_TRUE(late->isCompleted());
        EXPECT_EQ(late->status(), Platform::kStatusDeviceRemoved);
    }
}

TEST_F(FilterDeviceTest, SecurityIsTheStringValueElseTheDefault)
{
    Platform::RegistryModel& registry = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    ASSERT_EQ(registry.createKey(Platform::kHkeyLocalMachine, FilterDriver::parametersKey(),
                                 Platform::kKeyAllAccess, key),
              0);
    // Widens ASCII text to little-endian UTF-16 with a two-byte terminator: "AB" becomes 41 00 42
    // 00 00 00. Characters outside ASCII would come out wrong.
    auto utf16 = [](const std::string& text) {
        std::vector<uint8_t> bytes;
        for (char c : text) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(0);
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    };
    // Nothing has been written under this name yet, so this covers the missing value.
    EXPECT_EQ(FilterDriver::readSecurity(), FilterDriver::defaultSecurity());
    const std::vector<uint8_t> own = utf16("D:P(A;;GA;;;SY)");
    ASSERT_EQ(registry.setValue(key, u"Security", Platform::kRegSz, own.data(), uint32_t(own.size())), 0);
    EXPECT_EQ(FilterDriver::readSecurity(), "D:P(A;;GA;;;SY)");
    const uint8_t number[4] = {1, 0, 0, 0};
    // The number replaces the valid string under the same name, so the default can only come back
    // because of the value's type.
    ASSERT_EQ(registry.setValue(key, u"Security", Platform::kRegDword, number, 4), 0);
    EXPECT_EQ(FilterDriver::readSecurity(), FilterDriver::defaultSecurity());
    // Longer than the 512 bytes read: the default.
    const std::vector<uint8_t> tooLong = utf16(std::string(300, 'A'));
    ASSERT_EQ(registry.setValue(key, u"Security", Platform::kRegSz, tooLong.data(), uint32_t(tooLong.size())),
              0);
    EXPECT_EQ(FilterDriver::readSecurity(), FilterDriver::defaultSecurity());
    registry.closeKey(key);
}

} // namespace
