#pragma once
// The filter over a scripted reader, its control device opened through a
// device namespace of the test's own, and the driver's parameters in
// registry hives of a temp folder.
#include "support/ScriptedReader.h"

#include "drivers/smartcard/FilterDriver.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "platform/DeviceNamespace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct ControlStatus
{
    uint32_t waiters = 0;
    uint32_t records = 0;
    uint32_t waitingRequests = 0;
    uint32_t heldRequests = 0;
};

struct ResponseRecord
{
    uint32_t size = 0;
    uint32_t requestId = 0;
    uint32_t status = 0;
    uint32_t dataLength = 0;
    std::vector<uint8_t> data;
};

class FilterFixture : public ::testing::Test
{
public:
    // A device-request record: the header as given, then the payload.
    static std::vector<uint8_t> requestRecord(uint32_t totalSize, uint32_t requestId, uint32_t code,
                                              uint32_t inputLength, uint32_t outputLength,
                                              const std::vector<uint8_t>& payload);

protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the driver again with SenderPowerControl set to the value (or
    // missing), adds the reader and opens the control device.
    void restart(std::optional<uint32_t> powerControl);

    // A well-formed device request sent through the control device.
    std::shared_ptr<Platform::IoRequest> deviceRequest(uint32_t requestId, uint32_t code,
                                                       const std::vector<uint8_t>& input = {},
                                                       uint32_t outputLength = 0);
    std::shared_ptr<Platform::IoRequest> getResponse(size_t bufferLength = 16400);
    // Parses a completed get-response.
    static ResponseRecord parse(const Platform::IoRequest& request);
    ControlStatus status();

    std::filesystem::path dir;
    Platform::DeviceNamespace deviceNamespace;
    std::unique_ptr<SmartcardFilter::FilterDriver> driver;
    std::shared_ptr<ScriptedReader> reader;
    std::shared_ptr<SmartcardFilter::FilterDevice> filter;
    std::unique_ptr<Platform::DeviceFile> file;
};
