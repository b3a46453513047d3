#pragma once
// Little-endian byte images of USB request messages for the translator and
// session tests: a URB or record is built field by field at its offsets,
// and wrapped in the 20-byte message header.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace QxTest {

class UsbMessageBytes
{
public:
    static constexpr std::uint32_t kControlType = 2;
    static constexpr std::uint32_t kUrbType = 3;

    explicit UsbMessageBytes(std::size_t size = 0) : m_bytes(size) {}

    // Writes value in width bytes at offset, growing the image as needed.
    UsbMessageBytes& put(std::size_t offset, std::uint64_t value, std::size_t width)
    {
        if (m_bytes.size() < offset + width)
            m_bytes.resize(offset + width);
        for (std::size_t i = 0; i < width; ++i)
            m_bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
        return *this;
    }
    UsbMessageBytes& fill(std::size_t offset, std::size_t count, unsigned char value)
    {
        if (m_bytes.size() < offset + count)
            m_bytes.resize(offset + count);
        for (std::size_t i = 0; i < count; ++i)
            m_bytes[offset + i] = value;
        return *this;
    }
    UsbMessageBytes& append(const std::vector<unsigned char>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::uint64_t get(std::size_t offset, std::size_t width) const
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= std::uint64_t(m_bytes.at(offset + i)) << (8 * i);
        return value;
    }

    const std::vector<unsigned char>& bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }

    // A message of the type: header (total length, word 1, type, word 3,
    // device key), the body and the data bytes that follow it.
    static std::vector<unsigned char> message(std::uint32_t type, std::uint32_t deviceKey,
                                              const std::vector<unsigned char>& body,
                                              const std::vector<unsigned char>& data = {},
                                              std::uint32_t word1 = 0)
    {
        UsbMessageBytes header;
        header.put(0, 20 + body.size() + data.size(), 4).put(4, word1, 4).put(8, type, 4).put(12, 0, 4);
        header.put(16, deviceKey, 4);
        header.append(body).append(data);
        return header.bytes();
    }
    // A control message of the command class and command for a device key.
    // Its fields are unaligned and start inside the header's device-key
    // word: class at 18, command at 22, key at 26.
    static std::vector<unsigned char> control(std::uint32_t commandClass, std::uint32_t command,
                                              std::uint32_t deviceKey)
    {
        UsbMessageBytes image;
        image.put(0, 30, 4).put(4, 0, 4).put(8, kControlType, 4).put(12, 0, 4);
        image.put(18, commandClass, 4).put(22, command, 4).put(26, deviceKey, 4);
        return image.bytes();
    }

    // A control transfer URB with its data: the wire form (80 bytes) and the
    // driver's form (136 bytes) of the same transfer.
    static std::vector<unsigned char> wireTransfer(std::uint32_t deviceKey, std::uint32_t function,
                                                   const std::vector<unsigned char>& data = {})
    {
        UsbMessageBytes urb(80);
        urb.put(0, 80, 2).put(2, function, 2).put(24, data.size(), 4).put(28, data.empty() ? 0 : 80, 4);
        return message(kUrbType, deviceKey, urb.bytes(), data);
    }
    static std::vector<unsigned char> driverTransfer(std::uint32_t deviceKey, std::uint32_t function,
                                                     const std::vector<unsigned char>& data = {})
    {
        UsbMessageBytes urb(136);
        urb.put(0, 136, 2).put(2, function, 2).put(36, data.size(), 4).put(40, data.empty() ? 0 : 136, 8);
        return message(kUrbType, deviceKey, urb.bytes(), data);
    }
    // Messages back to back, as the driver hands them out.
    static std::vector<unsigned char> batch(const std::vector<std::vector<unsigned char>>& messages)
    {
        std::vector<unsigned char> all;
        for (const std::vector<unsigned char>& one : messages)
            all.insert(all.end(), one.begin(), one.end());
        return all;
    }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace QxTest
