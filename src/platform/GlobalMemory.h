#pragma once
// Movable global memory as the clipboard calls hand it over: each block is an
// exact-size heap block behind a handle, so GlobalSize gives back the size
// asked for. Blocks are process-wide (the shared system library), so a block
// made by one library can be freed by another. A block's bytes can also be
// handed in and out as a byte vector without copying them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using HGLOBAL = void*;
using HANDLE = void*;

enum : uint32_t {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GHND = 0x0042,
};

namespace Platform {

// A block of exactly `bytes` bytes (zeroed with GMEM_ZEROINIT); null with
// kErrorNotEnoughMemory when it cannot be had.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// The block's bytes; null (kErrorInvalidHandle) for a handle that is no block.
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
// The size asked for at GlobalAlloc; 0 for a handle that is no block.
size_t GlobalSize(HGLOBAL block);
// Null once freed; the handle back when it is no block.
HGLOBAL GlobalFree(HGLOBAL block);

// A block holding these bytes, which it takes without copying; null with
// kErrorNotEnoughMemory when it cannot be had (the bytes stay with the caller).
HGLOBAL GlobalAllocFrom(std::vector<uint8_t>&& bytes);
// Exchanges the block's bytes with `bytes`; its size becomes theirs. False
// (kErrorInvalidHandle) for a handle that is no block.
bool GlobalExchangeBytes(HGLOBAL block, std::vector<uint8_t>& bytes);
// Frees the block and gives its bytes, without copying them; none
// (kErrorInvalidHandle) for a handle that is no block.
std::optional<std::vector<uint8_t>> GlobalTakeBytes(HGLOBAL block);

} // namespace Platform
