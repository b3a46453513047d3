/*
 * Implements media counted by usages, with the object, its header and each buffer in separate
 * memory-manager blocks. The constructor fills the header and begins the creator's usage. The step
 * from 0 to 1 usages lists the header in a process-wide sharded list; the step from 1 to 0 unlists
 * it and frees the blocks. Buffer calls share one index check, and allocBuffer has to come before
 * copyToBuffer or setBufferSize for the same index. The buffer and time accessors take no lock, so
 * threads that share a media must order such access themselves. The leak report counts the listed
 * headers by type name.
 */
#include "muvra/Media.h"

#include "muvra/StopWatch.h"
#include "muvra/StringFormat.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Muvra {

namespace {

// Every media whose usage count is above zero, in shards: each thread lists
// the media it creates in a shard of its own (threads share shards only when
// there are more of them than shards), and the thread that ends the last
// usage unlists the media from the shard named in its header. A shard is a
// vector of headers that keeps its storage, and each header knows its place
// in it, so listing and unlisting allocate nothing once a shard has grown to
// its peak; a shard's lock is contended only by threads freeing media of
// that shard's creator. The report takes every shard's lock. Never
// destroyed, so that usages ending while the process exits still find it.
class InUseList
{
public:
    // Lists the header in the calling thread's shard; false when it is listed
    // already.
    bool insert(MediaHeader* header)
    {
        const unsigned index = threadShard();
        Shard& shard = m_shards[index];
        std::lock_guard<Spin> lock(shard.lock);
        // A nonzero mark means some shard already holds the header; adding it twice would leave a
        // stale pointer behind after erase.
        if (header->inUseShard.load(std::memory_order_relaxed) != 0)
            return false;
        header->inUseSlot = uint32_t(shard.listed.size());
        shard.listed.push_back(header);
        // The mark is the shard index plus one, so that 0 can mean unlisted: shard 0 is stored as
        // 1 and shard 63 as 64.
        header->inUseShard.store(uint8_t(index + 1), std::memory_order_relaxed);
        return true;
    }

    // Unlists the header; false when it was not listed.
    bool erase(MediaHeader* header)
    {
        // Read without a lock, only to find which shard to lock. The mark, slot and entry are
        // checked again under that lock, because the header may have been unlisted in between.
        const unsigned mark = header->inUseShard.load(std::memory_order_relaxed);
        if (mark == 0 || mark > kShards)
            return false;
        Shard& shard = m_shards[mark - 1];
        std::lock_guard<Spin> lock(shard.lock);
        const uint32_t slot = header->inUseSlot;
        if (header->inUseShard.load(std::memory_order_relaxed) != mark || slot >= shard.listed.size() ||
            shard.listed[slot] != header)
            return false;
        // Fills the gap with the last entry instead of shifting the rest. Erasing A from [A, B, C]
        // moves C to slot 0 and leaves [C, B]. If the header is itself the last entry, it is
        // written onto itself and then popped.
        MediaHeader* last = shard.listed.back();
        shard.listed[slot] = last;
        last->inUseSlot = slot;
        shard.listed.pop_back();
        header->inUseShard.store(0, std::memory_order_relaxed);
        return true;
    }

    // Calls visit for every listed header, with every shard locked.
    template <typename Visit> std::size_t forEach(Visit visit)
    {
        // Holding all locks at once gives a consistent snapshot. Two reports cannot deadlock
        // because both lock in index order, and insert and erase hold just one shard lock. visit
        // must not list or unlist media: these locks are not recursive, so it would spin forever.
        for (Shard& shard : m_shards)
            shard.lock.lock();
        std::size_t total = 0;
        for (Shard& shard : m_shards) {
            total += shard.listed.size();
            for (const MediaHeader* header : shard.listed)
                visit(*header);
        }
        for (Shard& shard : m_shards)
            shard.lock.unlock();
        return total;
    }

private:
    static constexpr unsigned kShards = 64;
    static_assert(kShards < 255, "shard marks are one byte");

    // A lock held for a few instructions: spinning is cheaper than sleeping.
    class Spin
    {
    public:
        void lock()
        {
            unsigned spins = 0;
            while (m_held.exchange(true, std::memory_order_acquire)) {
                // Waits on plain loads and retries the exchange only once the lock looks free, so
                // waiting threads do not keep taking the cache line from the holder. After 127
                // pauses each further round yields the processor, in case the holder is not
                // running.
                while (m_held.load(std::memory_order_relaxed)) {
                    if (++spins < 128)
                        pause();
                    else
                        std::this_thread::yield();
                }
            }
        }
        void unlock() { m_held.store(false, std::memory_order_release); }

    private:
        static void pause()
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            __asm__ __volatile__("yield");
#endif
        }
        std::atomic<bool> m_held{false};
    };

    // The alignment keeps neighbouring shards off the same 64-byte cache line, so that locking one
    // does not slow down threads using the next.
    struct alignas(64) Shard
    {
        Spin lock;
        std::vector<MediaHeader*> listed;
    };

    unsigned threadShard()
    {
        // Runs once per thread, which then keeps its shard. Numbers wrap at 64: the first thread
        // gets shard 0, the 64th gets 63 and the 65th shares shard 0.
        thread_local unsigned t_shard = m_nextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
        return t_shard;
    }

    Shard m_shards[kShards];
    std::atomic<unsigned> m_nextShard{0};
};

InUseList& inUse()
{
    static InUseList* list = new InUseList;
    return *list;
}

// Has the list built during static initialization, at the latest, instead of by the first media.
[[maybe_unused]] InUseList& gInUse = inUse();

} // namespace

void* allocate(std::size_t size)
{
    return MemoryManager::instance().allocate(size);
}

Media::Media(const char* typeName, uint32_t objectSize, uint32_t bufferCount)
    : m_objectSize(objectSize), m_timestamp(0), m_header(nullptr)
{
    MemoryManager& manager = MemoryManager::instance();
    const std::size_t headerSize = MediaHeader::blockSizeFor(bufferCount);
    void* block = manager.allocate(headerSize);
    // Zeroed buffer entries have null data and size 0, which is the state allocBuffer accepts as
    // not yet allocated.
    std::memset(block, 0, headerSize);
    MediaHeader* header = new (block) MediaHeader();
    header->blockSize = headerSize;
    header->foreign = 0;
    header->usageCount.store(0);
    header->bufferCount = bufferCount;

    const std::size_t length = std::strlen(typeName);
    // The terminating null is stored too, so the longest name is one character below the capacity.
    // The check comes before the media is listed, so only the header block has to be given back
    // here; createMedia frees the object's block.
    if (length >= MediaHeader::typeNameCapacity) {
        manager.free(block);
        throw stringf(
            "Media: Could not create a media of type %s because the type name has %d characters, but "
            "only %zu characters can be stored.",
            typeName, int(length), MediaHeader::typeNameCapacity);
    }
    std::memcpy(header->typeName, typeName, length + 1);
    m_header = header;

    // Needs m_header and the type name in place, since a report on another thread can read the
    // header as soon as it is listed.
    _mediaBeginUsage(this);
    resetTimes();
}

// The one index check for all buffer calls; operation is the caller's name for the error text. A
// const media can return a writable entry because the entries belong to the header, not to the
// object.
MediaHeader::Buffer& Media::bufferEntry(const char* operation, uint32_t index) const
{
    if (index >= m_header->bufferCount) {
        throw stringf("Muvra::Media::%s: This Media does not have a buffer #%u (%u buffers total).",
                      operation, index, m_header->bufferCount);
    }
    return m_header->buffers()[index];
}

void Media::allocBuffer(uint32_t index, uint32_t size)
{
    MediaHeader::Buffer& buffer = bufferEntry("allocBuffer", index);
    if (buffer.data != nullptr) {
        throw stringf("Muvra::Media::allocBuffer: This Media already has allocated the buffer #%u.", index);
    }
    // If allocate throws, data stays null and the entry still counts as unallocated.
    buffer.data = MemoryManager::instance().allocate(size);
    buffer.size = size;
}

void* Media::getBuffer(uint32_t index) const
{
    return bufferEntry("getBuffer", index).data;
}

uint32_t Media::getBufferSize(uint32_t index) const
{
    return bufferEntry("getBufferSize", index).size;
}

void* Media::copyToBuffer(uint32_t index, const void* source, uint32_t length)
{
    MediaHeader::Buffer& buffer = bufferEntry("copyToBuffer", index);
    if (buffer.data == nullptr) {
        throw stringf("Muvra::Media::copyToBuffer: The buffer %u is still unallocated.", index);
    }
    // The limit is the recorded size, not the allocated one: after allocBuffer(0, 1000) and
    // setBufferSize(0, 600), copying 700 bytes throws.
    if (length > buffer.size) {
        throw stringf("Muvra::Media::copyToBuffer: Attempting to copy more bytes than allocated: %u > %u",
                      length, buffer.size);
    }
    // With length 0 the source may be null, which memcpy does not allow.
    if (length > 0) {
        std::memcpy(buffer.data, source, length);
    }
    return buffer.data;
}

void Media::setBufferSize(uint32_t index, uint32_t size)
{
    MediaHeader::Buffer& buffer = bufferEntry("setBufferSize", index);
    if (buffer.data == nullptr) {
        throw stringf("Muvra::Media::setBufferSize: The buffer %u is still unallocated.", index);
    }
    // The size can only go down, because the allocated size is not kept: once lowered from 1000 to
    // 600, even 601 is refused.
    if (size > buffer.size) {
        throw stringf(
            "Muvra::Media::setBufferSize: Attempting to increase the buffersize beyond allocated: %u > %u",
            size, buffer.size);
    }
    buffer.size = size;
}

const char* Media::getType() const
{
    return m_header->typeName;
}

uint32_t Media::getBufferCount() const
{
    return m_header->bufferCount;
}

std::size_t Media::getTotalSize() const
{
    std::size_t total = m_header->blockSize + m_objectSize;
    const MediaHeader::Buffer* buffers = m_header->buffers();
    for (uint32_t i = 0; i < m_header->bufferCount; ++i) {
        total += buffers[i].size;
    }
    return total;
}

bool Media::hasSingleUsage() const
{
    // Acquire pairs with the release in endMediaUsage: when this returns true, writes made by
    // other holders before they ended their usages are visible to the caller.
    return m_header->usageCount.load(std::memory_order_acquire) == 1;
}

int32_t Media::getUsageCount() const
{
    return m_header->usageCount.load(std::memory_order_acquire);
}

int64_t Media::resetTimes()
{
    // One clock reading serves both times, so they start out exactly equal.
    const int64_t now = Tolm::StopWatch::now();
    m_header->creationTime = now;
    m_header->originTime = now;
    return now;
}

void Media::copyTimes(const Media& other)
{
    // The time stamp is kept in the object, not the header, and is not copied.
    m_header->creationTime = other.m_header->creationTime;
    m_header->originTime = other.m_header->originTime;
}

int64_t Media::getCreationTime() const
{
    return m_header->creationTime;
}

int64_t Media::getOriginTime() const
{
    return m_header->originTime;
}

void Media::setOriginTime(int64_t microseconds)
{
    m_header->originTime = microseconds;
}

int64_t Media::getPriority() const
{
    return m_header->priority;
}

void Media::setPriority(int64_t priority)
{
    m_header->priority = priority;
}

bool Media::isForeign() const
{
    return m_header->foreign != 0;
}

void Media::setForeign(bool foreign)
{
    m_header->foreign = foreign ? 1 : 0;
}

void _mediaBeginUsage(Media* media)
{
    // fetch_add returns the count before the call, so only the step from 0 to 1 goes on to the
    // list; further usages cost one atomic addition.
    if (media->m_header->usageCount.fetch_add(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    if (!inUse().insert(media->m_header)) {
        throw std::string("Muvra::_mediaBeginUsage: Media was already in live list.");
    }
}

bool endMediaUsage(Media* media)
{
    if (media == nullptr) {
        throw "Muvra::endMediaUsage: Argument was null.";
    }
    MediaHeader* header = media->m_header;
    // Each caller sees a different previous count, so exactly one thread sees 1 and frees. With
    // two usages the first call sees 2 and returns false, and the second sees 1. After false the
    // caller must not touch the media, as another thread may free it at any moment.
    const int32_t before = header->usageCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0) {
        throw std::string("Muvra::endMediaUsage: Reference count was already zero.");
    }
    if (before > 1) {
        return false;
    }

    // Unlisting has to come before the frees, because a report reads type names through the listed
    // headers.
    if (!inUse().erase(header)) {
        throw stringf("Muvra::endMediaUsage: Media count is %zu.", std::size_t(0));
    }

    MemoryManager& manager = MemoryManager::instance();
    if (header->foreign == 0) {
        // The buffer entries live in the header, so the buffers go first, then the header. The
        // object is freed last, for foreign media too.
        MediaHeader::Buffer* buffers = header->buffers();
        for (uint32_t i = 0; i < header->bufferCount; ++i) {
            manager.free(buffers[i].data);
        }
        manager.free(header);
    }
    manager.free(media);
    return true;
}

std::string outstandingMedia2string()
{
    std::map<std::string, std::size_t> perType;
    // Total and per-type counts come from the same locked pass, so they add up even while other
    // threads create and free media.
    const std::size_t total = inUse().forEach([&perType](const MediaHeader& header) { ++perType[header.typeName]; });
    if (total == 0) {
        return std::string();
    }
    std::string text =
        stringf("There are %zu outstanding media (Muvra::endMediaUsage has not been called) - if a "
                "graph is stopped, this may indicate a memory leak.\n",
                total);
    // The map orders the lines by type name: two Video and one Audio media give a total of 3, with
    // Audio listed first.
    for (const auto& [type, count] : perType) {
        text += stringf("  %s has %zu dangling handles\n", type.c_str(), count);
    }
    return text;
}

} // namespace Muvra
