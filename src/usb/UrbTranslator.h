#pragma once
// Converts USB request messages between the 32-bit form the Sender speaks
// and the 64-bit form a driver in a 64-bit kernel expects. A message is a
// 20-byte header (total length, word 1, type, word 3, device key) and a
// body; only URB messages (type 3) change shape, control messages (type 2)
// pass through translateControl, every other type passes unchanged.
//
// Every length and count inside a message is checked against the bytes the
// caller vouches for and against the output buffer before anything is read
// or written; a message that does not hold together is refused (null).
//
// Not thread-safe: the output buffers are shared, so callers serialise
// every call. A converted message stays valid until the next conversion in
// the same direction.
//
//   KvrUsb::PusbTranslator translator(KvrUsb::UrbTranslator::kBufferSize, true);
//   const unsigned char* down = translator.translate(bytes, size, KvrUsb::UrbTranslator::kToDriver);
//   if (down == nullptr) { /* refused: log and drop */ }
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KvrUsb {

class UrbTranslator
{
public:
    // Directions of translate: to the driver's 64-bit form, and back to the
    // 32-bit wire form.
    static constexpr int kToDriver = 64;
    static constexpr int kToWire = 32;
    // Size of every message buffer of the USB path.
    static constexpr std::size_t kBufferSize = 528384;
    static constexpr std::size_t kHeaderSize = 20;

    // Messages are converted only when the process needs it, which it never
    // does here, or when force is set; the output buffers exist only then.
    UrbTranslator(std::size_t bufferSize, bool force);
    virtual ~UrbTranslator();
    UrbTranslator(const UrbTranslator&) = delete;
    UrbTranslator& operator=(const UrbTranslator&) = delete;

    bool isTranslating() const { return m_translating; }

    // message holds size readable bytes; its total length field must lie
    // within them. Returns the message itself when nothing is converted, the
    // converted copy in the direction's buffer, or null when refused.
    const unsigned char* translate(const unsigned char* message, std::size_t size, int direction);

    // Control messages: returned unchanged (a subclass keeps its handle
    // tables from them).
    virtual const unsigned char* translateControl(const unsigned char* message, std::size_t size,
                                                  int direction);
    // Plain handle rules: narrowing keeps the low 32 bits, widening
    // zero-extends.
    virtual std::uint32_t narrowHandle(std::uint32_t deviceKey, std::uint64_t handle);
    virtual std::uint64_t widenHandle(std::uint32_t deviceKey, std::uint32_t value);

    struct Layout;
    class Output;

private:
    // Converts the URB at urb (urbLength bytes) into out; returns the
    // converted URB's length, or 0 when refused.
    std::size_t convertUrb(const unsigned char* urb, std::size_t urbLength, std::uint32_t deviceKey,
                           int direction, Output& out);
    std::size_t convertTransfer(const unsigned char* urb, std::size_t urbLength, std::uint32_t deviceKey,
                                int direction, bool isochronous, Output& out);
    std::size_t convertSelectConfiguration(const unsigned char* urb, std::size_t urbLength,
                                           std::uint32_t deviceKey, int direction, Output& out);
    std::size_t convertSelectInterface(const unsigned char* urb, std::size_t urbLength,
                                       std::uint32_t deviceKey, int direction, Output& out);
    // Converts a run of interface records; returns the bytes written. A
    // record whose length does not fit ends the run with an ERROR line.
    std::size_t translateInterfaceInformation(std::uint32_t deviceKey, const unsigned char* source,
                                              std::size_t destination, std::size_t sourceLength,
                                              int direction, Output& out);
    // Converts one pipe record.
    void translatePipe(std::uint32_t deviceKey, const unsigned char* source, std::size_t destination,
                       int direction, Output& out);
    std::uint64_t mapHandle(std::uint32_t deviceKey, std::uint64_t handle, int direction);

    bool m_translating;
    std::size_t m_bufferSize;
    std::unique_ptr<unsigned char[]> m_toDriver;
    std::unique_ptr<unsigned char[]> m_toWire;
};

} // namespace KvrUsb
