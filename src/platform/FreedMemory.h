#pragma once
// Keeps buffers of many megabytes out of the C library's arenas, so that the
// memory of each goes back to the system when it is freed. Requests below
// the library's mapping threshold come from per-thread arenas, which keep
// the top of their heap resident after a free; the threshold rises to the
// size of each large block freed, up to kAlwaysMappedBytes. Clipboard
// contents pass from thread to thread in buffers of that order, and would
// otherwise stay resident after use, one per thread, and add up.
#include <algorithm>
#include <cstddef>

namespace Platform {

// Requests of this size or more are always mapped apart (the ceiling of the
// C library's mapping threshold on 64-bit systems).
constexpr size_t kAlwaysMappedBytes = size_t(32) << 20;
// Buffers from this size on are worth keeping apart.
constexpr size_t kLargeBufferBytes = size_t(1) << 20;

// Reserves room for `size` elements in a byte buffer (vector or string):
// from kLargeBufferBytes on, at least kAlwaysMappedBytes, so that the block
// is mapped apart. Room beyond what is written is never touched, and costs
// address space only.
template <class Buffer> void reserveApart(Buffer& buffer, size_t size)
{
    buffer.reserve(size >= kLargeBufferBytes ? std::max(size, kAlwaysMappedBytes) : size);
}

} // namespace Platform
