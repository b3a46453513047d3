/*
 * Passes each image to the registered observers while holding the registry's lock in shared mode.
 * process hands the first media to State::handleMedia, which announces the size if that is due and
 * then gives the observers the bytes of buffer 0. commence makes the announcement due again, so
 * the observers hear the size before the first data of a run.
 */
#include "video/VideoRendererAdapter.h"

#include "codecs/Media_Image_Raw.h"
#include "video/ObserverRegistry.h"

#include <mutex>
#include <shared_mutex>

class VideoRendererAdapter::State
{
public:
    void handleMedia(Media_Image_Raw* image)
    {
        // Declared before the lock and so destroyed after it: the media's use ends once the
        // registry is unlocked, also when an observer throws.
        struct Release
        {
            Muvra::Media* media;
            ~Release() { Muvra::endMediaUsage(media); }
        } release{image};
        std::shared_lock<std::shared_mutex> lock(m_observers.lock());
        const int32_t width = int32_t(image->width), height = int32_t(image->height);
        // After a start, a 1280x720 image causes updateResolution(1280, 720) and then updateData;
        // a second one of that size causes updateData alone.
        if (m_announceSize || width != m_width || height != m_height) {
            m_observers.forEachLocked([&](const std::shared_ptr<MediaStream::IVideoStreamObserver>& observer) {
                observer->updateResolution(width, height);
            });
            // Stored after the observers were told, so a throw from one of them leaves the
            // announcement due for the next image.
            m_width = width;
            m_height = height;
            m_announceSize = false;
        }
        const auto* data = static_cast<const uint8_t*>(image->getBuffer(0));
        const int32_t size = int32_t(image->getBufferSize(0));
        m_observers.forEachLocked(
            [&](const std::shared_ptr<MediaStream::IVideoStreamObserver>& observer) { observer->updateData(data, size); });
    }

    ObserverRegistry<std::shared_ptr<MediaStream::IVideoStreamObserver>> m_observers{
        "VideoRendererAdapter::State"};
    // Written by process and commence only, which the graph never runs at
    // the same time.
    bool m_announceSize = true;
    int32_t m_width = -1;
    int32_t m_height = -1;
};

VideoRendererAdapter::VideoRendererAdapter(const std::string& name)
    : Task(name, "VideoRendererAdapter", false), m_state(new State)
{
    addInputPin("in", "image", "Image_Raw");
}

VideoRendererAdapter::~VideoRendererAdapter()
{
    unregisterAllObservers();
}

void VideoRendererAdapter::registerObserver(const std::string& name,
                                            std::shared_ptr<MediaStream::IVideoStreamObserver> observer)
{
    m_state->m_observers.registerObserver(name, std::move(observer));
}

void VideoRendererAdapter::unregisterObserver(const std::string& name)
{
    m_state->m_observers.unregisterObserver(name);
}

void VideoRendererAdapter::unregisterAllObservers()
{
    m_state->m_observers.unregisterAllObservers();
}

std::shared_ptr<MediaStream::IVideoStreamObserver> VideoRendererAdapter::getObserver(const std::string& name)
{
    return m_state->m_observers.getObserver(name);
}

void VideoRendererAdapter::commence()
{
    m_state->m_announceSize = true;
    m_state->m_width = -1;
    m_state->m_height = -1;
}

void VideoRendererAdapter::conclude() {}

bool VideoRendererAdapter::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*)
{
    m_state->handleMedia(static_cast<Media_Image_Raw*>(media[0]));
    return true;
}
