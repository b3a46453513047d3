#pragma once
// A 1-bit cursor plane with rows packed to whole bytes, zero-filled.
#include <cstdint>
#include <memory>
#include <vector>

namespace Cursors {

class cursorMask
{
public:
    // Copies rows of rowBytes bytes from source + i * sourceStride; throws
    // CursorException for a null source or an empty size.
    cursorMask(int width, int rows, int sourceStride, const uint8_t* source);

    void set(int row, const uint8_t* source);
    const uint8_t* get() const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    int rowBytes() const { return m_rowBytes; }
    int size() const { return m_size; }

private:
    int m_width;
    int m_height;
    int m_rowBytes;
    int m_size;
    std::shared_ptr<std::vector<uint8_t>> m_data;
};

} // namespace Cursors
