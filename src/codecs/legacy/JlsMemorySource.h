#pragma once

#include <cstddef>
#include <cstring>

namespace JpegLs {

// A read callback over bytes in memory: pass the source as the user value.
struct JlsMemorySource
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    static int read(void* user, unsigned char* buffer, int capacity)
    {
        auto* source = static_cast<JlsMemorySource*>(user);
        std::size_t count = source->size - source->position;
        if (count > static_cast<std::size_t>(capacity))
            count = static_cast<std::size_t>(capacity);
        if (count > 0)
            std::memcpy(buffer, source->data + source->position, count);
        source->position += count;
        return static_cast<int>(count);
    }
};

} // namespace JpegLs
