#include "video/VideoRendererAdapter.h"

#include "codecs/Media_Image_Raw.h"
#include "core/Log.h"

#include <map>
#include <mutex>
#include <shared_mutex>

class VideoRendererAdapter::State
{
public:
    void handleMedia(Media_Image_Raw* image)
    {
        struct Release
        {
            Muvra::Media* media;
            ~Release() { Muvra::endMediaUsage(media); }
        } release{image};
        std::shared_lock<std::shared_mutex> lock(m_lock);
        const int32_t width = int32_t(image->width), height = int32_t(image->height);
        if (m_announceSize || width != m_width || height != m_height) {
            for (auto& entry : m_observers) {
                std::shared_ptr<MediaStream::IVideoStreamObserver> observer = entry.second;
                observer->updateResolution(width, height);
            }
            m_width = width;
            m_height = height;
            m_announceSize = false;
        }
        const auto* data = static_cast<const uint8_t*>(image->getBuffer(0));
        const int32_t size = int32_t(image->getBufferSize(0));
        for (auto& entry : m_observers) {
            std::shared_ptr<MediaStream::IVideoStreamObserver> observer = entry.second;
            observer->updateData(data, size);
        }
    }

    void registerObserver(const std::string& name, std::shared_ptr<MediaStream::IVideoStreamObserver> observer)
    {
        QX_LOG_DEBUG("VideoRendererAdapter::State::registerObserver - " << name);
        std::unique_lock<std::shared_mutex> lock(m_lock);
        if (!m_observers.emplace(name, std::move(observer)).second)
            QX_LOG_ERROR("VideoRendererAdapter::State::registerObserver - duplicated observer name (" << name
                                                                                                      << ") ");
    }

    void unregisterObserver(const std::string& name)
    {
        QX_LOG_DEBUG("VideoRendererAdapter::State::unregisterObserver - " << name);
        std::unique_lock<std::shared_mutex> lock(m_lock);
        if (m_observers.erase(name) == 0)
            QX_LOG_ERROR("VideoRendererAdapter::State::unregisterObserver - observer name not found (" << name
                                                                                                       << ") ");
    }

    void unregisterAllObservers()
    {
        QX_LOG_DEBUG("VideoRendererAdapter::State::unregisterAllObservers");
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_observers.clear();
    }

    std::shared_ptr<MediaStream::IVideoStreamObserver> getObserver(const std::string& name)
    {
        QX_LOG_DEBUG("VideoRendererAdapter::State::getObserver - " << name);
        std::shared_lock<std::shared_mutex> lock(m_lock);
        auto found = m_observers.find(name);
        if (found == m_observers.end()) {
            QX_LOG_ERROR("VideoRendererAdapter::State::getObserver - observer name not found (" << name << ") ");
            return nullptr;
        }
        return found->second;
    }

    std::map<std::string, std::shared_ptr<MediaStream::IVideoStreamObserver>> m_observers;
    std::shared_mutex m_lock;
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
    m_state->registerObserver(name, std::move(observer));
}

void VideoRendererAdapter::unregisterObserver(const std::string& name)
{
    m_state->unregisterObserver(name);
}

void VideoRendererAdapter::unregisterAllObservers()
{
    m_state->unregisterAllObservers();
}

std::shared_ptr<MediaStream::IVideoStreamObserver> VideoRendererAdapter::getObserver(const std::string& name)
{
    return m_state->getObserver(name);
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
