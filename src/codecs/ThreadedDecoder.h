#pragma once
// The legacy image decoder of a session: a pool of worker threads, each with
// its own codec object (DecoderImpl), that decode the updates straight into
// the frame buffer and report each finished rectangle on a result queue, in
// completion order. Every enqueued update yields exactly one result, also
// when it could not be decoded.
//
// The payloads waiting in the input queue are bounded (kQueuedBytesLimit in
// all): enqueue waits until the workers have made room, and never drops an
// update; an update larger than the bound alone waits for an empty queue.
// shutDown stops the workers, frees what is still queued and ends every wait,
// present and future; it may run more than once. The updates still queued
// are dropped undecoded and yield no result (only those a worker had already
// taken are finished). After it, enqueue drops its update and popResult
// answers false.
#include "codecs/IThreadedDecoder.h"
#include "codecs/locking_queue.h"
#include "core/LogRepeatLimit.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KvrCodec {

class ThreadedDecoder : public IThreadedDecoder
{
public:
    static constexpr std::size_t kQueuedBytesLimit = std::size_t(64) << 20;

    // Decodes one update into its target frame buffer.
    using DecodeFunction = std::function<void(ImageCodec codec, const std::shared_ptr<ImageRegion>& source,
                                              const std::shared_ptr<ImageRegion>& target)>;

    // threadCount 0 (or less): one worker per processor. Without a decode
    // function each worker decodes with a codec object of its own.
    explicit ThreadedDecoder(int threadCount, std::size_t queuedBytesLimit = kQueuedBytesLimit,
                             DecodeFunction decode = nullptr);
    ~ThreadedDecoder() override;
    ThreadedDecoder(const ThreadedDecoder&) = delete;
    ThreadedDecoder& operator=(const ThreadedDecoder&) = delete;

    void enqueue(ImageCodec codec, const uint8_t* payload, size_t payloadLength, int32_t x, int32_t y,
                 int32_t width, int32_t height, int32_t frameWidth,
                 std::shared_ptr<ImageRegion> target) override;
    bool popResult(DecodeResultElement& result) override;
    void resultDone() override;
    void shutDown() override;

    int threadCount() const { return m_threadCount; }
    // Tasks queued, and tasks pushed and not yet finished.
    std::size_t queuedTasks() const { return m_inputQueue.size(); }
    int pendingTasks() const { return m_inputQueue.pending(); }
    // Results pushed and not yet handled.
    int pendingResults() const { return m_outputQueue.pending(); }
    // Payload bytes queued or in work, now and at most so far.
    std::size_t queuedBytes() const;
    std::size_t peakQueuedBytes() const;

private:
    struct DecodeTaskElement
    {
        ImageCodec codec = Raw;
        std::shared_ptr<ImageRegion> source;
        std::shared_ptr<ImageRegion> target;
        std::shared_ptr<std::vector<uint8_t>> payload;
    };
    void worker();
    void release(std::size_t bytes);

    const int m_threadCount;
    const std::size_t m_queuedBytesLimit;
    const DecodeFunction m_decode;
    // The lines of the rectangles that fail to decode, which the Sender can
    // send at will: the workers make it the current limit of their thread,
    // which the decoders write through.
    LogRepeatLimit m_decodeFailureLog{TRACE_ERROR, "ThreadedDecoder: rectangles that did not decode"};
    locking_queue<DecodeTaskElement> m_inputQueue;
    locking_queue<DecodeResultElement> m_outputQueue;

    mutable std::mutex m_budgetMutex;
    std::condition_variable m_budgetFreed;
    std::size_t m_queuedBytes = 0;
    std::size_t m_peakQueuedBytes = 0;
    bool m_stopping = false;

    std::mutex m_threadsMutex;
    std::vector<std::thread> m_threads;
};

} // namespace KvrCodec
