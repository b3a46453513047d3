#include "platform/GlobalMemory.h"

#include "platform/WinError.h"

#include <exception>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

namespace Platform {

namespace {

struct Block
{
    std::vector<uint8_t> bytes;
};

// At least one byte of room, so that an empty block still has an address to
// lock.
void keepAddress(std::vector<uint8_t>& bytes)
{
    if (bytes.capacity() == 0)
        bytes.reserve(1);
}

// The live blocks, so that a stale or forged handle is refused, not used.
std::mutex s_blocksMutex;
std::unordered_set<Block*>& liveBlocks()
{
    static std::unordered_set<Block*> blocks;
    return blocks;
}

Block* findBlock(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(s_blocksMutex);
    auto found = liveBlocks().find(static_cast<Block*>(handle));
    return found == liveBlocks().end() ? nullptr : *found;
}

HGLOBAL track(Block* block)
{
    try {
        std::lock_guard<std::mutex> lock(s_blocksMutex);
        liveBlocks().insert(block);
        return block;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Takes the block out of the live set; null when it is no block.
Block* untrack(HGLOBAL handle)
{
    std::lock_guard<std::mutex> lock(s_blocksMutex);
    auto found = liveBlocks().find(static_cast<Block*>(handle));
    if (found == liveBlocks().end())
        return nullptr;
    Block* block = *found;
    liveBlocks().erase(found);
    return block;
}

} // namespace

HGLOBAL GlobalAlloc(uint32_t, size_t bytes)
{
    // Every block starts zeroed (GMEM_ZEROINIT or not).
    std::vector<uint8_t> zeroed;
    try {
        zeroed.resize(bytes);
    } catch (const std::exception&) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    return GlobalAllocFrom(std::move(zeroed));
}

HGLOBAL GlobalAllocFrom(std::vector<uint8_t>&& bytes)
{
    auto* block = new (std::nothrow) Block;
    HGLOBAL handle = nullptr;
    if (block) {
        try {
            keepAddress(bytes);
            block->bytes = std::move(bytes);
            handle = track(block);
        } catch (const std::exception&) {
        }
    }
    if (!handle) {
        if (block)
            bytes = std::move(block->bytes);
        delete block;
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    return handle;
}

void* GlobalLock(HGLOBAL handle)
{
    Block* block = findBlock(handle);
    if (!block) {
        setLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return block->bytes.data();
}

bool GlobalUnlock(HGLOBAL handle)
{
    if (!findBlock(handle)) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    // Blocks never move, so there is no lock count to keep.
    setLastError(kErrorSuccess);
    return false;
}

size_t GlobalSize(HGLOBAL handle)
{
    Block* block = findBlock(handle);
    if (!block) {
        setLastError(kErrorInvalidHandle);
        return 0;
    }
    return block->bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    Block* block = untrack(handle);
    if (!block) {
        setLastError(kErrorInvalidHandle);
        return handle;
    }
    delete block;
    return nullptr;
}

bool GlobalExchangeBytes(HGLOBAL handle, std::vector<uint8_t>& bytes)
{
    Block* block = findBlock(handle);
    if (!block) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    block->bytes.swap(bytes);
    try {
        keepAddress(block->bytes);
    } catch (const std::exception&) {
        // An empty block without an address: locking it gives null.
    }
    return true;
}

std::optional<std::vector<uint8_t>> GlobalTakeBytes(HGLOBAL handle)
{
    Block* block = untrack(handle);
    if (!block) {
        setLastError(kErrorInvalidHandle);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes = std::move(block->bytes);
    delete block;
    return bytes;
}

} // namespace Platform
