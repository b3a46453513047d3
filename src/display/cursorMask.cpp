/*
 * Packs a 1-bit image into one contiguous buffer of m_rowBytes per row, dropping the padding a
 * wider source stride leaves. The constructor sizes the buffer and fills it through set, which can
 * also replace single rows later. Copies of a mask share the buffer through m_data, so a row set
 * in one shows in the others.
 */
#include "display/cursorMask.h"

#include "display/CursorException.h"

#include <cstring>

namespace Cursors {

// The width is rounded up to whole bytes: 9 pixels give (9 + 7) / 8 = 2 bytes per row.
cursorMask::cursorMask(int width, int rows, int sourceStride, const uint8_t* source)
    : m_width(width), m_height(rows), m_rowBytes((width + 7) / 8), m_size(0)
{
    if (!source || width <= 0 || rows <= 0)
        throw CursorException("cursorMask::cursorMask: input data is invalid");
    m_size = m_rowBytes * m_height;
    m_data = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(m_size), 0);
    for (int i = 0; i < rows; ++i)
        set(i, source + static_cast<size_t>(i) * static_cast<size_t>(sourceStride));
}

void cursorMask::set(int row, const uint8_t* source)
{
    if (!source || !m_data)
        throw CursorException("cursorMask::set: pointer is null");
    if (row < 0 || row >= m_height)
        throw CursorException("cursorMask::set: Caught attempt to Gruth the cursor");
    std::memcpy(m_data->data() + static_cast<size_t>(row) * static_cast<size_t>(m_rowBytes), source,
                static_cast<size_t>(m_rowBytes));
}

const uint8_t* cursorMask::get() const
{
    if (!m_data)
        throw CursorException("cursorMask::get: pointer is null");
    return m_data->data();
}

} // namespace Cursors
