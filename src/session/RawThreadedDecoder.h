#pragma once
// The legacy image decoder of this receiver until the system's own codecs
// are built: raw updates (4 bytes per pixel, rows of the rectangle's width)
// are copied into the frame buffer on a pool of worker threads; an update of
// another codec, a payload whose length does not match the rectangle, or a
// rectangle not wholly inside the target (checked in 64 bits) is reported
// without a pixel written.
#include "session/IThreadedDecoder.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace KvrCodec {

class RawThreadedDecoder : public IThreadedDecoder
{
public:
    // threadCount 0: one worker per processor.
    explicit RawThreadedDecoder(int threadCount);
    ~RawThreadedDecoder() override;

    void enqueue(ImageCodec codec, const uint8_t* payload, size_t payloadLength, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t frameWidth, std::shared_ptr<ImageRegion> target) override;
    bool popResult(DecodeResultElement& result) override;
    void resultDone() override;
    void shutDown() override;

    int threadCount() const { return m_threadCount; }
    // Results taken by popResult and not yet handled.
    int resultsInWork();

    // Whether a raw payload of that length fits the rectangle wholly inside
    // the target.
    static bool fits(const ImageRegion& source, size_t payloadLength, const ImageRegion& target);

private:
    struct Task
    {
        ImageCodec codec;
        std::vector<uint8_t> payload;
        ImageRegion source;
        std::shared_ptr<ImageRegion> target;
    };
    void worker();
    static void decode(const Task& task);

    const int m_threadCount;
    std::mutex m_shutDownMutex;
    std::mutex m_mutex;
    std::condition_variable m_taskReady;
    std::condition_variable m_resultReady;
    std::deque<Task> m_tasks;
    std::deque<DecodeResultElement> m_results;
    int m_resultsInWork = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace KvrCodec
