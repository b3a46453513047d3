/*
 * Packs both sides of a size into one atomic 64-bit word, so a reader on another thread gets a
 * matching pair without a lock.
 */
#include "session/SenderDisplaySize.h"

namespace Receiver {

void SenderDisplaySize::set(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // 1920 x 1080 is stored as 0x0000078000000438.
    m_size = (uint64_t(uint32_t(width)) << 32) | uint32_t(height);
}

bool SenderDisplaySize::contains(int64_t width, int64_t height) const
{
    const uint64_t size = m_size;
    if (size == 0)
        return true;
    return width <= int64_t(size >> 32) && height <= int64_t(size & 0xFFFFFFFFu);
}

int SenderDisplaySize::width() const
{
    return int(m_size.load() >> 32);
}

int SenderDisplaySize::height() const
{
    return int(m_size.load() & 0xFFFFFFFFu);
}

} // namespace Receiver
