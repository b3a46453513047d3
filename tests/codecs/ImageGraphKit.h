#pragma once
// A media graph around the tasks under test: a source that pushes prepared
// media, and a sink that keeps the raw images arriving on "in"/"image". run() starts the graph, waits until the sink has the
// expected count or the graph concludes, and stops it.
#include "ImageKit.h"

#include "muvra/Framework.h"
#include "muvra/TaskSource.h"
#include "muvra/ThreadContext.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ImageKit {

// Pushes prepared media, one per production, on "out"/pin; holds their
// creators' usages until then.
class MediaSource : public Muvra::TaskSource
{
public:
    MediaSource(const std::string& name, const std::string& pin, const std::string& mediaType,
                std::vector<Muvra::Media*> media)
        : TaskSource(name, "MediaSource"), m_pin(pin), m_media(std::move(media))
    {
        addOutputPin("out", pin, mediaType);
    }
    ~MediaSource() override
    {
        for (size_t i = m_next; i < m_media.size(); ++i)
            Muvra::endMediaUsage(m_media[i]);
    }
    void commence() override
    {
        if (m_next < m_media.size())
            suggestProduction();
    }
    void conclude() override {}
    bool produce(ThreadContext* context) override
    {
        Muvra::Media* media = m_media[m_next++];
        context->push("out", m_pin, media);
        Muvra::endMediaUsage(media);
        if (m_next < m_media.size())
            suggestProduction();
        return true;
    }

private:
    std::string m_pin;
    std::vector<Muvra::Media*> m_media;
    size_t m_next = 0;
};

class ImageSink : public Muvra::Task
{
public:
    explicit ImageSink(const std::string& name) : Task(name, "ImageSink", false)
    {
        addInputPin("in", "image", "Image_Raw");
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_images.emplace_back(static_cast<Media_Image_Raw*>(media[0]));
        }
        m_changed.notify_all();
        return true;
    }
    // Waits for count images or done(); true when they arrived.
    template <typename Done> bool waitFor(size_t count, Done done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_images.size() >= count || done(); }) &&
               m_images.size() >= count;
    }
    std::vector<Image> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_images);
    }
    void wake() { m_changed.notify_all(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Image> m_images;
};

struct RunResult
{
    std::vector<Image> images;
    bool failed = false;
    std::string text; // the graph's conclusion text when it failed
};

// Runs images through task (already configured) on workers threads; the
// graph, task included, is destroyed afterwards. Muvra::begin() must be in
// effect.
inline RunResult run(Muvra::Task* task, std::vector<Image> inputs, unsigned workers)
{
    struct Conclusion
    {
        std::mutex mutex;
        bool done = false;
        bool error = false;
        std::string text;
        ImageSink* sink = nullptr;
        static void callback(void* user, bool error, const std::string& text, bool)
        {
            auto* self = static_cast<Conclusion*>(user);
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->done = true;
                self->error = error;
                self->text = text;
            }
            self->sink->wake();
        }
    } conclusion;
    size_t count = inputs.size();
    Muvra::setNumThreads(workers);
    std::vector<Muvra::Media*> media;
    for (Image& image : inputs)
        media.push_back(image.release());
    auto* source = new MediaSource(task->getName() + "-source", "image", "Image_Raw", std::move(media));
    auto* sink = new ImageSink(task->getName() + "-sink");
    conclusion.sink = sink;
    Muvra::connect(source, "out", "image", "image", "in", task);
    Muvra::connect(task, "out", "image", "image", "in", sink);
    Muvra::start(source, &Conclusion::callback, &conclusion, "");
    sink->waitFor(count, [&] {
        std::lock_guard<std::mutex> lock(conclusion.mutex);
        return conclusion.done;
    });
    Muvra::stop(source);
    RunResult result;
    result.images = sink->take();
    {
        std::lock_guard<std::mutex> lock(conclusion.mutex);
        result.failed = conclusion.error;
        result.text = conclusion.text;
    }
    Muvra::destroy(source);
    return result;
}

} // namespace ImageKit
