/*
 * Brackets a test's bits with markers; finish() appends an end marker at each call, so call it
 * once per picture.
 */
#include "FenraPictureWriter.h"

FenraPictureWriter::FenraPictureWriter(int maskMode, int quality, bool withContentHeader)
{
    m_bits.bits(kStart, 9);
    m_bits.bits(uint32_t(maskMode), 2);
    if (maskMode != 0 && withContentHeader) {
        m_bits.bits(kContent, 9);
        m_bits.bits(uint32_t(quality), 7);
    }
}

std::vector<uint8_t> FenraPictureWriter::finish()
{
    m_bits.bits(kEnd, 9);
    return m_bits.bytes();
}
