#include "video/MuvraVideoSource.h"

#include "core/Log.h"

#include <mutex>

namespace MediaStream {

MuvraVideoSource::MuvraVideoSource()
{
    QX_LOG_DEBUG("MuvraVideoSource::ctor");
}

MuvraVideoSource::~MuvraVideoSource()
{
    QX_LOG_DEBUG("MuvraVideoSource::dtor");
    unregisterAllObservers();
}

void MuvraVideoSource::registerObserver(const std::string& name, IMuvraVideoSourceObserver* observer)
{
    QX_LOG_DEBUG("MuvraVideoSource::registerObserver - " << name);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (!m_observers.emplace(name, observer).second)
        QX_LOG_ERROR("MuvraVideoSource::registerObserver - duplicated observer name (" << name << ") ");
}

void MuvraVideoSource::unregisterObserver(const std::string& name)
{
    QX_LOG_DEBUG("MuvraVideoSource::unregisterObserver - " << name);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (m_observers.erase(name) == 0)
        QX_LOG_ERROR("MuvraVideoSource::unregisterObserver - observer name not found (" << name << ") ");
}

void MuvraVideoSource::unregisterAllObservers()
{
    QX_LOG_DEBUG("MuvraVideoSource::unregisterAllObservers");
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_observers.clear();
}

void MuvraVideoSource::handleMedia(const uint8_t* data, int32_t size)
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    for (auto& entry : m_observers)
        entry.second->onHandleMedia(data, size);
}

} // namespace MediaStream
