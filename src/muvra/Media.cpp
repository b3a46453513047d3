#include "muvra/Media.h"

#include "muvra/Mutex.h"
#include "muvra/StopWatch.h"
#include "muvra/StringFormat.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace Muvra {

namespace {

// Every media whose usage count is above zero. Never destroyed, so that usages
// ending while the process exits still find it.
struct InUseList
{
    Tolm::Mutex mutex{"mutexUsage", false};
    std::set<Media*> media;
};

InUseList& inUse()
{
    static InUseList* list = new InUseList;
    return *list;
}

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
    std::memset(block, 0, headerSize);
    MediaHeader* header = new (block) MediaHeader();
    header->blockSize = headerSize;
    header->foreign = 0;
    header->usageCount.store(0);
    header->bufferCount = bufferCount;

    const std::size_t length = std::strlen(typeName);
    if (length >= MediaHeader::typeNameCapacity) {
        manager.free(block);
        throw stringf(
            "Media: Could not create a media of type %s because the type name has %d characters, but "
            "only %zu characters can be stored.",
            typeName, int(length), MediaHeader::typeNameCapacity);
    }
    std::memcpy(header->typeName, typeName, length + 1);
    m_header = header;

    _mediaBeginUsage(this);
    resetTimes();
}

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
    if (length > buffer.size) {
        throw stringf("Muvra::Media::copyToBuffer: Attempting to copy more bytes than allocated: %u > %u",
                      length, buffer.size);
    }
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
    return m_header->usageCount.load(std::memory_order_acquire) == 1;
}

int32_t Media::getUsageCount() const
{
    return m_header->usageCount.load(std::memory_order_acquire);
}

int64_t Media::resetTimes()
{
    const int64_t now = Tolm::StopWatch::now();
    m_header->creationTime = now;
    m_header->originTime = now;
    return now;
}

void Media::copyTimes(const Media& other)
{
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
    if (media->m_header->usageCount.fetch_add(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    InUseList& list = inUse();
    std::lock_guard<Tolm::Mutex> lock(list.mutex);
    if (!list.media.insert(media).second) {
        throw std::string("Muvra::_mediaBeginUsage: Media was already in live list.");
    }
}

bool endMediaUsage(Media* media)
{
    if (media == nullptr) {
        throw "Muvra::endMediaUsage: Argument was null.";
    }
    MediaHeader* header = media->m_header;
    const int32_t before = header->usageCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0) {
        throw std::string("Muvra::endMediaUsage: Reference count was already zero.");
    }
    if (before > 1) {
        return false;
    }

    {
        InUseList& list = inUse();
        std::lock_guard<Tolm::Mutex> lock(list.mutex);
        const std::size_t listed = list.media.count(media);
        if (listed != 1) {
            throw stringf("Muvra::endMediaUsage: Media count is %zu.", listed);
        }
        list.media.erase(media);
    }

    MemoryManager& manager = MemoryManager::instance();
    if (header->foreign == 0) {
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
    InUseList& list = inUse();
    std::lock_guard<Tolm::Mutex> lock(list.mutex);
    if (list.media.empty()) {
        return std::string();
    }
    std::map<std::string, std::size_t> perType;
    for (const Media* media : list.media) {
        ++perType[media->getType()];
    }
    std::string text =
        stringf("There are %zu outstanding media (Muvra::endMediaUsage has not been called) - if a "
                "graph is stopped, this may indicate a memory leak.\n",
                list.media.size());
    for (const auto& [type, count] : perType) {
        text += stringf("  %s has %zu dangling handles\n", type.c_str(), count);
    }
    return text;
}

} // namespace Muvra
