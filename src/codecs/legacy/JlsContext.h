#pragma once

#include "codecs/legacy/JlsInfo.h"
#include "codecs/legacy/JlsLineCoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace JpegLs {

using JlsMessageFn = void (*)(void* user, const char* text);
// Places up to size bytes in buffer; returns how many, 0 at the end of the input.
using JlsReadFn = int (*)(void* user, unsigned char* buffer, int size);
// Takes count bytes; returns non-zero on success.
using JlsWriteFn = int (*)(void* user, const unsigned char* bytes, int count);

// One JPEG-LS session object: mode, callbacks, the frame and its scans, the
// byte and bit input/output, line buffers, plane buffers and the line coder.
class JlsContext
{
public:
    static constexpr int kByteBufferSize = 16380;
    enum Error { NoError = 0, OutOfMemory = 1, IoFailure = 2 };

    JlsContext();

    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Byte input: false (and the byte 0) once the input has ended; the read
    // marks the context as having run out of input.
    bool readByte(uint8_t& byte);
    // Byte input that tolerates the end of the input (no exhaustion mark).
    bool peekByte(uint8_t& byte);
    void unreadByte();
    bool readWord(uint32_t& value, int bytes);

    // Byte output through the write callback.
    void writeByte(uint8_t byte);
    void writeWord(uint32_t value, int bytes);
    void flushBytes();

    // Bit input of coded data, most significant bit first, with the zero bit
    // stuffed after each 0xFF.
    // The bit cache is filled from the buffered bytes up to a marker or the
    // end of the buffer; bytes beyond are fetched only as a read needs them.
    void startBits();
    uint32_t readBits(int count)
    {
        if (count <= 0)
            return 0;
        if (bitCount < count)
            fillBits(count);
        const auto value = static_cast<uint32_t>(bitCache >> (64 - count));
        bitCache <<= count;
        bitCount -= count;
        return value;
    }
    bool readBit() { return readBits(1) != 0; }
    // The cached bits at the top of a word, topped up from the buffered bytes
    // that can be taken ahead (never the end of the input) when fewer than 32
    // remain, and how many are valid; none when a marker, a stuffed byte or
    // the end of the buffer is next, which readBits handles.
    uint64_t peekBits(int& available)
    {
        if (bitCount < 32)
            topUpBits();
        available = bitCount;
        return bitCache;
    }
    // Drops count (at most the available) bits of a peekBits word.
    void skipBits(int count)
    {
        bitCache = count >= 64 ? 0 : bitCache << count;
        bitCount -= count;
    }
    // Counts zero bits up to the next one bit (consumed), at most limit + 1.
    int readZeros(int limit)
    {
        if (bitCount > 0 && bitCache != 0) {
            const int leading = __builtin_clzll(bitCache);
            if (leading < bitCount) {
                bitCache = (bitCache << leading) << 1;
                bitCount -= leading + 1;
                return leading;
            }
        }
        return readZerosFilling(limit);
    }
    void endBits();

    // Bit output of coded data.
    void writeBits(uint32_t value, int count);
    void endWriteBits();

    bool encoder = false;
    JlsMessageFn messageFn = nullptr;
    void* messageUser = nullptr;
    int error = NoError;
    JlsReadFn readFn = nullptr;
    JlsWriteFn writeFn = nullptr;
    void* ioUser = nullptr;

    JlsInfo info;
    bool infoValid = false;
    int scanIndex = 0;
    JlsScanInfo* scan = nullptr;    // non-null while a session is active
    JlsScanInfo extraScan;          // scans past the fourth (one component each)
    uint32_t scannedComponents = 0; // frame components named by the scans so far, a bit per index

    std::vector<uint8_t> bytes;
    int fill = 0;
    int position = 0;
    bool inputEnded = false;
    bool inputExhausted = false;
    uint64_t bitCache = 0;
    int bitCount = 0;
    bool lastByteFF = false;

    int line = 0;
    std::vector<uint16_t> lineStore;
    uint16_t* previous[8] = {};
    uint16_t* current[8] = {};
    std::vector<uint16_t> decodedLine;
    std::vector<uint16_t> transformedLine;

    JlsLineCoder coder;
    int runIndex[8] = {};

    bool planeBuffered = false;
    int planeWidth[8] = {};
    int planeHeight[8] = {};
    std::vector<uint8_t> planes[8];
    std::vector<uint8_t> image;

private:
    // Takes buffered bytes into the bit cache while it has room and no 0xFF
    // comes.
    void topUpBits();
    // Fills the bit cache until it holds at least count bits, and further
    // from the buffer while no 0xFF comes.
    void fillBits(int count);
    // readZeros where the cache does not hold the next one bit.
    int readZerosFilling(int limit);
};

} // namespace JpegLs
