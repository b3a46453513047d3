#pragma once
// Media graphs around the video tasks: a sink that records what arrives on
// each of its pins, sliced payloads with their trailers, and a graph that
// runs until stopped.
#include "codecs/Media_Image_Raw.h"
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Task.h"
#include "video/IFrameGeometryObserver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace VideoKit {

struct Arrival
{
    int pin;
    std::vector<uint8_t> bytes;
    int64_t timestamp;
};

// One input group "in<i>" with one pin per slice, so every media arrives on
// its own.
class PinRecorder : public Muvra::Task
{
public:
    PinRecorder(const std::string& name, int pins, const std::string& pinName, const std::string& mediaType)
        : Task(name, "PinRecorder", false)
    {
        for (int i = 0; i < pins; ++i)
            addInputPin("in" + std::to_string(i), pinName, mediaType);
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string& group, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        Muvra::Media* m = media[0];
        Arrival a{std::stoi(group.substr(2)), {}, m->getTimestamp()};
        const auto* p = static_cast<const uint8_t*>(m->getBuffer(0));
        a.bytes.assign(p, p + m->getBufferSize(0));
        Muvra::endMediaUsage(m);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrivals.push_back(std::move(a));
        }
        m_changed.notify_all();
        return true;
    }
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_arrivals.size() >= count; });
    }
    std::vector<Arrival> arrivals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Arrival> m_arrivals;
};

// A sliced payload: the encoded bytes followed by the little-endian trailer.
inline std::vector<uint8_t> slicePayload(std::vector<uint8_t> bytes, int32_t x, int32_t y, int32_t width,
                                         int32_t height, int32_t index, int32_t frame, int32_t tag = 0)
{
    for (int32_t v : {x, y, width, height, index, frame, tag})
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    return bytes;
}

class GeometryRecorder : public IFrameGeometryObserver
{
public:
    void onGeometryChanged(SliceGeometryPtr geometry) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back(geometry);
    }
    size_t notices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices.size();
    }
    SliceGeometryPtr last()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices.empty() ? nullptr : m_notices.back();
    }

private:
    std::mutex m_mutex;
    std::vector<SliceGeometryPtr> m_notices;
};

// Starts the graph of source at construction (on the given worker count),
// stops it with stop() or at destruction; the graph is destroyed then.
class RunningGraph
{
public:
    explicit RunningGraph(Muvra::Task* source, unsigned workers = 2) : m_source(source)
    {
        Muvra::setNumThreads(workers);
        Muvra::start(source, &RunningGraph::concluded, this, "");
    }
    ~RunningGraph()
    {
        stop();
        Muvra::destroy(m_source);
    }
    void start() { Muvra::start(m_source, &RunningGraph::concluded, this, ""); }
    void stop()
    {
        if (m_source->getGraphState() != "stopped")
            Muvra::stop(m_source);
    }
    bool failed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }
    std::string text()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    static void concluded(void* user, bool error, const std::string& text, bool)
    {
        auto* self = static_cast<RunningGraph*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_error = self->m_error || error;
        if (error)
            self->m_text = text;
    }
    Muvra::Task* m_source;
    std::mutex m_mutex;
    bool m_error = false;
    std::string m_text;
};

} // namespace VideoKit
