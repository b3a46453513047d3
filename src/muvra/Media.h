#pragma once
// The unit of data flowing through a media graph: a type name, a time stamp
// and a fixed number of separately allocated buffers, counted by usages so
// that one media can sit in several input pins at once. The last usage to
// end frees it.
//
// A media and its buffers live in memory-manager blocks and are freed
// WITHOUT running destructors, so every media kind must be trivially
// destructible; create media through createMedia<Kind>(...), which checks it:
//
//   struct VideoMedia : Muvra::Media {
//       VideoMedia() : Media("Video", sizeof(VideoMedia), 1) {}
//       int32_t frameNumber = 0;
//   };
//   static_assert(Muvra::isMediaKind<VideoMedia>, "VideoMedia must be a media kind");
//   VideoMedia* v = Muvra::createMedia<VideoMedia>();   // holds its creator's usage
//   v->allocBuffer(0, length);
//   ...
//   Muvra::endMediaUsage(v);
#include "muvra/MediaHeader.h"
#include "muvra/MemoryManager.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace Muvra {

// A block of size bytes from the framework's memory manager.
void* allocate(std::size_t size);

class Media
{
public:
    // Takes the header, begins the creator's usage (the media enters the list
    // of media in use) and sets creation and origin time to now. The time
    // stamp starts at 0. objectSize is the size of the whole object, derived
    // part included. Throws "Media: Could not create a media of type %s
    // because the type name has %d characters, but only %lu characters can be
    // stored." for a type name of 32 characters or more.
    Media(const char* typeName, uint32_t objectSize, uint32_t bufferCount);

    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    void allocBuffer(uint32_t index, uint32_t size);
    // The buffer's memory, null while it is not allocated.
    void* getBuffer(uint32_t index) const;
    // The recorded size, 0 while the buffer is not allocated.
    uint32_t getBufferSize(uint32_t index) const;
    // Copies length bytes to the start of the buffer; returns the buffer.
    void* copyToBuffer(uint32_t index, const void* source, uint32_t length);
    // Lowers the recorded size; the memory stays as allocated.
    void setBufferSize(uint32_t index, uint32_t size);

    const char* getType() const;
    uint32_t getBufferCount() const;
    uint32_t getObjectSize() const { return m_objectSize; }
    // Header block + object + every recorded buffer size.
    std::size_t getTotalSize() const;
    bool hasSingleUsage() const;
    int32_t getUsageCount() const;

    // Sets creation and origin time to now and returns now.
    int64_t resetTimes();
    void copyTimes(const Media& other);
    int64_t getCreationTime() const;
    int64_t getOriginTime() const;
    void setOriginTime(int64_t microseconds);

    // The creator's time stamp (the video source stores the receive time).
    int64_t getTimestamp() const { return m_timestamp; }
    void setTimestamp(int64_t timestamp) { m_timestamp = timestamp; }

    // Scheduling priority the media carries downstream; 0 until first pushed.
    int64_t getPriority() const;
    void setPriority(int64_t priority);

    // A foreign media's header and buffers belong to someone else: the last
    // usage frees only the media object.
    bool isForeign() const;
    void setForeign(bool foreign);

    MediaHeader* getHeader() const { return m_header; }

private:
    friend void _mediaBeginUsage(Media* media);
    friend bool endMediaUsage(Media* media);

    MediaHeader::Buffer& bufferEntry(const char* operation, uint32_t index) const;

    uint32_t m_objectSize;
    int64_t m_timestamp;
    MediaHeader* m_header;
};

// The name some callers use for a media with a time stamp; every media has one.
using TimedMedia = Media;

// True for types that may be used as media: derived from Media (or Media
// itself) and trivially destructible, since media are freed without
// destructors.
template <typename T>
constexpr bool isMediaKind = std::is_base_of_v<Media, T>&& std::is_trivially_destructible_v<T>;

static_assert(isMediaKind<Media>, "Media itself must stay trivially destructible");

// Places a new media of kind T in a memory-manager block. The media holds
// one usage, its creator's. T's constructor passes sizeof(T) as object size;
// it must not throw once its Media base is built.
template <typename T, typename... Args> T* createMedia(Args&&... args)
{
    static_assert(std::is_base_of_v<Media, T>, "media kinds derive from Muvra::Media");
    static_assert(std::is_trivially_destructible_v<T>,
                  "media are freed without running destructors: a media kind must be trivially destructible");
    void* block = allocate(sizeof(T));
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        MemoryManager::instance().free(block);
        throw;
    }
}

// Adds one usage; a media whose count was 0 enters the list of media in use.
// Throws "Muvra::_mediaBeginUsage: Media was already in live list." when it
// was listed already.
void _mediaBeginUsage(Media* media);
// Ends one usage; true when this call freed the media.
bool endMediaUsage(Media* media);
// The leak report: empty while no media is in use.
std::string outstandingMedia2string();

} // namespace Muvra
