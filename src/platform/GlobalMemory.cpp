#include "platform/GlobalMemory.h"

#include "platform/WinError.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace Platform {

namespace {

struct Block
{
    size_t size = 0;
    unsigned char* bytes = nullptr;
};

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

} // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes)
{
    auto* block = new (std::nothrow) Block;
    if (!block) {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    // At least one byte, so that an empty block still has an address to lock.
    block->bytes = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                                                       : std::malloc(bytes ? bytes : 1));
    if (!block->bytes) {
        delete block;
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    block->size = bytes;
    std::lock_guard<std::mutex> lock(s_blocksMutex);
    liveBlocks().insert(block);
    return block;
}

void* GlobalLock(HGLOBAL handle)
{
    Block* block = findBlock(handle);
    if (!block) {
        setLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return block->bytes;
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
    return block->size;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    Block* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_blocksMutex);
        auto found = liveBlocks().find(static_cast<Block*>(handle));
        if (found == liveBlocks().end()) {
            setLastError(kErrorInvalidHandle);
            return handle;
        }
        block = *found;
        liveBlocks().erase(found);
    }
    std::free(block->bytes);
    delete block;
    return nullptr;
}

} // namespace Platform
