#include "codecs/legacy/JlsContext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace JpegLs {

JlsContext::JlsContext() : bytes(kByteBufferSize) {}

void JlsContext::message(const char* format, ...)
{
    if (!messageFn)
        return;
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    messageFn(messageUser, text);
}

bool JlsContext::peekByte(uint8_t& byte)
{
    if (position >= fill) {
        if (inputEnded || !readFn) {
            inputEnded = true;
            byte = 0;
            return false;
        }
        const int got = readFn(ioUser, bytes.data(), kByteBufferSize);
        if (got <= 0) {
            inputEnded = true;
            byte = 0;
            return false;
        }
        fill = got < kByteBufferSize ? got : kByteBufferSize;
        position = 0;
    }
    byte = bytes[position++];
    return true;
}

bool JlsContext::readByte(uint8_t& byte)
{
    if (peekByte(byte))
        return true;
    inputExhausted = true;
    return false;
}

void JlsContext::unreadByte()
{
    if (position > 0)
        --position;
}

bool JlsContext::readWord(uint32_t& value, int count)
{
    value = 0;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        uint8_t byte = 0;
        ok = readByte(byte) && ok;
        value = (value << 8) | byte;
    }
    return ok;
}

void JlsContext::writeByte(uint8_t byte)
{
    if (fill >= kByteBufferSize)
        flushBytes();
    bytes[fill++] = byte;
}

void JlsContext::writeWord(uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        writeByte(static_cast<uint8_t>(value >> (8 * i)));
}

void JlsContext::flushBytes()
{
    if (fill > 0 && (!writeFn || !writeFn(ioUser, bytes.data(), fill)))
        error = IoFailure;
    fill = 0;
}

void JlsContext::startBits()
{
    bitCache = 0;
    bitCount = 0;
    lastByteFF = false;
}

namespace {

// Appends one byte of coded data to the left-aligned bit cache.
void jlsFillByte(JlsContext& context)
{
    uint8_t byte = 0;
    int width = context.lastByteFF ? 7 : 8;
    if (!context.readByte(byte)) {
        // Past the end: zero bits; the context is marked as exhausted.
    } else if (context.lastByteFF && (byte & 0x80)) {
        // A marker inside coded data: the coded data ended early.
        context.unreadByte();
        context.inputExhausted = true;
        byte = 0;
    }
    context.lastByteFF = width == 8 && byte == 0xFF;
    context.bitCache |= static_cast<uint64_t>(byte) << (64 - context.bitCount - width);
    context.bitCount += width;
}

} // namespace

void JlsContext::topUpBits()
{
    // Buffered bytes that neither are nor follow 0xFF are taken as they are,
    // as many as the cache holds: they never reach past a marker or the end
    // of the buffer, so the end of the input is noticed exactly when a read
    // needs the byte after it. endBits gives back the whole bytes that were
    // read ahead and not used.
    if (lastByteFF)
        return;
    // Eight bytes at once when none of them is 0xFF.
    if (bitCount <= 56 && position + 8 <= fill) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + position, sizeof word);
        const uint64_t inverse = ~word;
        if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
            const int take = (64 - bitCount) >> 3;
            const int bits = 8 * take;
            word = __builtin_bswap64(word);
            const uint64_t chunk = bits == 64 ? word : word >> (64 - bits);
            bitCache |= chunk << (64 - bitCount - bits);
            bitCount += bits;
            position += take;
        }
    }
    while (bitCount <= 56 && position < fill && bytes[static_cast<size_t>(position)] != 0xFF) {
        bitCache |= static_cast<uint64_t>(bytes[static_cast<size_t>(position++)]) << (56 - bitCount);
        bitCount += 8;
    }
}

void JlsContext::fillBits(int count)
{
    for (;;) {
        topUpBits();
        if (bitCount >= count)
            return;
        jlsFillByte(*this);
    }
}

int JlsContext::readZerosFilling(int limit)
{
    int zeros = 0;
    for (;;) {
        if (bitCount == 0) {
            if (inputExhausted)
                return limit + 1;
            fillBits(1);
        }
        const int leading = bitCache == 0 ? 64 : __builtin_clzll(bitCache);
        if (leading < bitCount) {
            bitCache = (bitCache << leading) << 1;
            bitCount -= leading + 1;
            return zeros + leading;
        }
        zeros += bitCount;
        bitCache = 0;
        bitCount = 0;
        if (zeros > limit)
            return zeros;
    }
}

void JlsContext::endBits()
{
    // Whole bytes in the cache were read ahead by fillBits after the last
    // byte the coded data needed (which never is 0xFF): they go back.
    const int ahead = std::min(bitCount >> 3, position);
    if (ahead > 0) {
        position -= ahead;
        lastByteFF = false;
    }
    bitCache = 0;
    bitCount = 0;
    if (lastByteFF) {
        uint8_t byte = 0;
        if (peekByte(byte) && (byte & 0x80))
            unreadByte();
    }
    lastByteFF = false;
}

void JlsContext::writeBits(uint32_t value, int count)
{
    if (count <= 0)
        return;
    bitCache = (bitCache << count) | (value & (count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1)));
    bitCount += count;
    for (int width = lastByteFF ? 7 : 8; bitCount >= width; width = lastByteFF ? 7 : 8) {
        const auto byte = static_cast<uint8_t>((bitCache >> (bitCount - width)) & ((1u << width) - 1));
        bitCount -= width;
        writeByte(byte);
        lastByteFF = byte == 0xFF;
    }
}

void JlsContext::endWriteBits()
{
    if (bitCount > 0)
        writeBits(0, (lastByteFF ? 7 : 8) - bitCount);
    if (lastByteFF)
        writeBits(0, 7);
    bitCache = 0;
    bitCount = 0;
    lastByteFF = false;
}

} // namespace JpegLs
