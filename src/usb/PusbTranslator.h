#pragma once
// The translator the receiver uses: in place of plain widening and
// narrowing it keeps one handle table per device key, so the driver's
// 64-bit handles travel to the Sender as 32-bit tokens and come back as the
// handles they stand for. A table lives from the driver's create control
// message for its key until the delete message; handles and tokens that a
// table does not hold, and every key without a table, map to 0. Token 0
// is never issued.
#include "usb/UrbTranslator.h"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace KvrUsb {

class PusbTranslator : public UrbTranslator
{
public:
    PusbTranslator(std::size_t bufferSize, bool force);
    ~PusbTranslator() override;

    // Creates (command class 4, command 1) or deletes (command 2) the table
    // of the device key the message names; returns the message unchanged.
    const unsigned char* translateControl(const unsigned char* message, std::size_t size,
                                          int direction) override;
    // A new handle gets its low 32 bits as token, moved on by 16 while that
    // value is taken (or 0).
    std::uint32_t narrowHandle(std::uint32_t deviceKey, std::uint64_t handle) override;
    std::uint64_t widenHandle(std::uint32_t deviceKey, std::uint32_t value) override;

    bool hasTable(std::uint32_t deviceKey) const { return m_tables.count(deviceKey) != 0; }

private:
    struct HandleTable
    {
        std::unordered_map<std::uint64_t, std::uint32_t> tokens;
        std::unordered_map<std::uint32_t, std::uint64_t> handles;
    };

    std::map<std::uint32_t, HandleTable> m_tables;
};

} // namespace KvrUsb
