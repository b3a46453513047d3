/*
 * Gives each test a fresh driver, filter and scripted reader, with the registry kept in a temp
 * folder so that the user's own hives stay untouched. SetUp redirects the hives and calls restart,
 * which writes the power setting, builds the driver, adds the reader and opens the control device.
 * The request helpers then pack records and send them through that open file, and the parsing
 * helpers unpack the little-endian words that come back. Tests may call restart again at any
 * point; everything from the previous run is released first.
 */
#include "FilterFixture.h"

#include "platform/RegistryModel.h"
#include "support/SmartcardRecords.h"

#include <cstdlib>

using Platform::RegistryModel;
using SmartcardFilter::FilterDriver;

void FilterFixture::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qxscfilter-XXXXXX").string();
    // mkdtemp replaces the X characters in the string's own buffer, so the folder's real name can
    // be read from pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    RegistryModel::instance().setHiveFiles((dir / "machine").string(), (dir / "user").string());
    restart(std::nullopt);
}

void FilterFixture::TearDown()
{
    // The client's file goes first, then the test's reference to the filter, and the driver last.
    file.reset();
    filter.reset();
    driver.reset();
    // The registry is pointed back at the default hives before the folder is deleted, so it no
    // longer refers to files in there.
    RegistryModel::instance().setHiveFiles(
        RegistryModel::defaultMachineHiveFile(),
        RegistryModel::userHiveFileIn(RegistryModel::currentUserConfigFolder()));
    std::filesystem::remove_all(dir);
}

void FilterFixture::restart(std::optional<uint32_t> powerControl)
{
    // The control device allows one open file at a time, so the old file must be released before
    // the open at the end can succeed.
    file.reset();
    filter.reset();
    driver.reset();
    RegistryModel& registry = RegistryModel::instance();
    Platform::RegKey key = 0;
    ASSERT_EQ(registry.createKey(Platform::kHkeyLocalMachine, FilterDriver::parametersKey(),
                                 Platform::kKeyAllAccess, key),
              0);
    if (powerControl) {
        // Stored as four little-endian bytes: 0x100 becomes 00 01 00 00.
        const uint8_t value[4] = {uint8_t(*powerControl), uint8_t(*powerControl >> 8),
                                  uint8_t(*powerControl >> 16), uint8_t(*powerControl >> 24)};
        ASSERT_EQ(registry.setValue(key, u"SenderPowerControl", Platform::kRegDword, value, 4), 0);
    } else {
        // The result is ignored because the value may not exist, as on the first run in a new
        // folder.
        registry.deleteValue(key, u"SenderPowerControl");
    }
    registry.closeKey(key);

    driver.reset(new FilterDriver(deviceNamespace));
    // A new reader as well, so requests left pending in an earlier run do not show up in the
    // counts.
    reader = std::make_shared<ScriptedReader>();
    ASSERT_EQ(driver->deviceAdd(reader, filter), Platform::kStatusSuccess);
    ASSERT_TRUE(filter);
    ASSERT_EQ(deviceNamespace.open("\\\\.\\kvrscctl", file), 0u);
}

std::vector<uint8_t> FilterFixture::requestRecord(uint32_t totalSize, uint32_t requestId, uint32_t code,
                                                  uint32_t inputLength, uint32_t outputLength,
                                                  const std::vector<uint8_t>& payload)
{
    return QxTest::smartcardRequestRecord(totalSize, requestId, code, inputLength, outputLength, payload);
}

std::shared_ptr<Platform::IoRequest> FilterFixture::deviceRequest(uint32_t requestId, uint32_t code,
                                                                  const std::vector<uint8_t>& input,
                                                                  uint32_t outputLength)
{
    const uint32_t inputLength = static_cast<uint32_t>(input.size());
    // The total size covers the 20-byte header and the input, so 4 bytes of input make a record of
    // 24.
    return file->deviceControl(
        SmartcardFilter::kScCtlIoctlDeviceRequest,
        requestRecord(20 + inputLength, requestId, code, inputLength, outputLength, input), 0);
}

std::shared_ptr<Platform::IoRequest> FilterFixture::getResponse(size_t bufferLength)
{
    return file->deviceControl(SmartcardFilter::kScCtlIoctlGetDeviceResponse, {}, bufferLength);
}

ResponseRecord FilterFixture::parse(const Platform::IoRequest& request)
{
    ResponseRecord record;
    const std::vector<uint8_t> bytes = request.returnedBytes();
    // An answer shorter than the header, such as that of a request without data, gives a record
    // with all fields zero.
    if (bytes.size() < 16)
        return record;
    record.size = SmartcardFilter::readU32(bytes.data());
    record.requestId = SmartcardFilter::readU32(bytes.data() + 4);
    record.status = SmartcardFilter::readU32(bytes.data() + 8);
    record.dataLength = SmartcardFilter::readU32(bytes.data() + 12);
    record.data.assign(bytes.begin() + 16, bytes.end());
    return record;
}

ControlStatus FilterFixture::status()
{
    ControlStatus counts;
    std::shared_ptr<Platform::IoRequest> request =
        file->deviceControl(SmartcardFilter::kScCtlIoctlGetStatus, {}, SmartcardFilter::kStatusSize);
    EXPECT_TRUE(request->isCompleted());
    EXPECT_EQ(request->status(), Platform::kStatusSuccess);
    const std::vector<uint8_t> bytes = request->returnedBytes();
    // The size is checked before the four words are read; on a mismatch the test fails and gets
    // zero counts back.
    if (bytes.size() != 16) {
        ADD_FAILURE() << "status record of " << bytes.size() << " bytes";
        return counts;
    }
    counts.waiters = SmartcardFilter::readU32(bytes.data());
    counts.records = SmartcardFilter::readU32(bytes.data() + 4);
    counts.waitingRequests = SmartcardFilter::readU32(bytes.data() + 8);
    counts.heldRequests = SmartcardFilter::readU32(bytes.data() + 12);
    return counts;
}
