/*
 * Takes the place of a session's display side, so that tests can check what a stream adapter did
 * with its frames. The adapter reaches the model and the counters through the session; it sets a
 * size, writes pixels and ends the update, which stores a snapshot and wakes a waiting test. One
 * mutex guards the size, the pixels, the snapshots and the call log, and tests read copies, so
 * frames may arrive on another thread meanwhile.
 */
#pragma once
// A display model that keeps its frame buffer and a log of the calls, and a
// session around it for the stream adapters.
#include "Cursors/ICursorShapeData.h"
#include "video/IStreamAdapterSession.h"

#include <atomic>
#include <chrono>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace VideoKit {

class RecordingDisplayModel : public Receiver::IDisplayModel
{
public:
    int width() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_width;
    }
    int height() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_height;
    }
    int bufferSize() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return int(m_pixels.size());
    }
    // Holds the same mutex the other methods take, so a caller can keep several calls together;
    // unlock must come from the same thread.
    void lock() override { m_mutex.lock(); }
    void unlock() override { m_mutex.unlock(); }
    void setResolution(int width, int height) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A repeated size keeps the pixels and is still logged. A 4x2 size after 0x0 allocates 4 *
        // 2 * 4 = 32 bytes and counts as one reallocation.
        if (width != m_width || height != m_height) {
            m_width = width;
            m_height = height;
            // The fill value makes bytes that no write has reached stand out from zeroed ones.
            m_pixels.assign(size_t(width) * size_t(height) * 4, 0xEE);
            ++reallocations;
        }
        record("setResolution " + std::to_string(width) + "x" + std::to_string(height));
    }
    void writePixels(const uint8_t* source, int length, int offset) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Negative values are ruled out before the casts, which would turn them into huge sizes.
        // With 32 bytes, offset 16 and length 16 pass, while length 17 throws.
        if (offset < 0 || length < 0 || size_t(offset) + size_t(length) > m_pixels.size())
            throw std::string("writePixels outside the frame buffer");
        std::memcpy(m_pixels.data() + offset, source, size_t(length));
    }
    void modify(int x, int y, int w, int h) override { record("modify " + rect(x, y, w, h)); }
    void addDirtyRect(int x, int y, int w, int h) override { record("addDirtyRect " + rect(x, y, w, h)); }
    void endUpdate() override
    {
        {
            // The count and the snapshot change under one lock, so whoever sees the new count also
            // finds its history entry.
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            ++frames;
            m_history.push_back(m_pixels);
        }
        record("endUpdate");
        m_changed.notify_all();
    }
    // A position is logged with a zero size, so 3, 4 reads "setCursorPosition 3,4,0,0".
    void setCursorPosition(int x, int y) override { record("setCursorPosition " + rect(x, y, 0, 0)); }
    void postCursorShape(const Cursors::ICursorShapeData& shape) override
    {
        record("postCursorShape " + std::to_string(shape.width) + "x" + std::to_string(shape.height));
    }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<uint8_t> pixels()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_pixels;
    }
    // Waits until count frames have ended in total.
    bool waitForFrames(int count)
    {
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        // Returns at once if enough frames have already ended, and false after 60 seconds without
        // them. The caller must not hold lock() here: the wait releases one level only, and
        // endUpdate on another thread would stay blocked.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return frames >= count; });
    }
    // The frame buffer at each endUpdate, oldest first.
    std::vector<std::vector<uint8_t>> history()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_history;
    }
    int frameCount()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return frames;
    }
    int reallocations = 0;

private:
    static std::string rect(int x, int y, int w, int h)
    {
        return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h);
    }
    void record(const std::string& call)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    // Recursive because record is called with it held, and because a caller inside lock() may call
    // writePixels.
    std::recursive_mutex m_mutex;
    // The plain condition_variable accepts only std::mutex, hence the _any form.
    std::condition_variable_any m_changed;
    int m_width = 0;
    int m_height = 0;
    int frames = 0;
    std::vector<uint8_t> m_pixels;
    std::vector<std::vector<uint8_t>> m_history;
    std::vector<std::string> m_calls;
};

// Byte totals read as 0; both update calls raise the one updates counter. The counters are atomic,
// so a test can read them while another thread adds.
class CountingStatistics : public Utilities::IConnectionStatisticsProvider
{
public:
    int64_t getBytesReceived() override { return 0; }
    void updateBytesReceived() override { ++updates; }
    int64_t getBytesSent() override { return 0; }
    void updateBytesSent() override { ++updates; }
    int64_t getFrames() override { return frames; }
    void addFrames(int32_t count) override { frames += count; }
    int64_t getUncompressedBytes() override { return uncompressed; }
    void addUncompressedBytes(int32_t count) override { uncompressed += count; }
    std::atomic<int64_t> frames{0}, uncompressed{0}, updates{0};
};

class AdapterSession : public Receiver::IStreamAdapterSession
{
public:
    // Points into this session, so the session must outlive every user of the model.
    Receiver::IDisplayModel* getDisplayModel() override { return &model; }
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override
    {
        return statistics;
    }
    bool isConnected() override { return connected; }

    RecordingDisplayModel model;
    std::shared_ptr<CountingStatistics> statistics = std::make_shared<CountingStatistics>();
    std::atomic<bool> connected{true};
};

} // namespace VideoKit
