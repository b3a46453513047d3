#pragma once
// Writes Fenra pictures bit by bit for the tests that need streams the
// reference encoder does not make: the markers and header fields, then any
// content through the bit writer.
#include "codecs/legacy/encoders/BitWriter.h"

#include <cstdint>
#include <vector>

class FenraPictureWriter
{
public:
    static constexpr uint32_t kStart = 188;
    static constexpr uint32_t kContent = 220;
    static constexpr uint32_t kEnd = 172;

    // The start marker and the mask mode; for modes 1 to 3 the content
    // marker and the quality follow unless withContentHeader is false.
    explicit FenraPictureWriter(int maskMode = 2, int quality = 70, bool withContentHeader = true);

    BitWriter& bits() { return m_bits; }
    // The end marker, then the bytes.
    std::vector<uint8_t> finish();

private:
    BitWriter m_bits;
};
