#pragma once
// The shared part of a media: one memory-manager block holding the type name,
// the usage count, the scheduling data and the table of buffers. The buffer
// table follows the fixed part directly in the same block.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Muvra {

struct MediaHeader
{
    // One entry of the buffer table; data is null and size 0 while the buffer
    // is not allocated.
    struct Buffer
    {
        uint32_t size;
        void* data;
    };

    static constexpr std::size_t typeNameCapacity = 32;

    std::size_t blockSize;           // bytes of this block, buffer table included
    char typeName[typeNameCapacity]; // NUL-terminated, at most 31 characters
    uint8_t foreign;                 // non-zero: the last usage frees only the media object
    // The shard of the list of media in use that holds this media, plus one;
    // 0 while it is not listed. Changed only under that shard's lock.
    std::atomic<uint8_t> inUseShard;
    std::atomic<int32_t> usageCount; // changed only atomically
    int64_t priority;                // scheduling priority carried downstream
    int64_t creationTime;            // microseconds, framework clock
    int64_t originTime;              // creation time of the source media it descends from
    uint32_t bufferCount;
    // The media's place in its shard of the list of media in use (the
    // shard's lock).
    uint32_t inUseSlot;

    Buffer* buffers() { return reinterpret_cast<Buffer*>(this + 1); }
    const Buffer* buffers() const { return reinterpret_cast<const Buffer*>(this + 1); }

    // Size of the block that holds a header with bufferCount table entries.
    static constexpr std::size_t blockSizeFor(uint32_t bufferCount)
    {
        return sizeof(MediaHeader) + std::size_t(bufferCount) * sizeof(Buffer);
    }
};

static_assert(sizeof(MediaHeader) % alignof(MediaHeader::Buffer) == 0,
              "the buffer table must start aligned right behind the header");
static_assert(std::atomic<int32_t>::is_always_lock_free, "usage counts must be lock-free");
static_assert(std::atomic<uint8_t>::is_always_lock_free, "the in-use mark must be lock-free");
static_assert(sizeof(void*) != 8 || sizeof(MediaHeader) == 80,
              "the in-use bookkeeping lives in what would otherwise be padding");

} // namespace Muvra
