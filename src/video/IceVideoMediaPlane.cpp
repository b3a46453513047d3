#include "video/IceVideoMediaPlane.h"

#include "core/Log.h"

#include <mutex>

namespace MediaStream {

IceVideoMediaPlane::IceVideoMediaPlane()
{
    QX_LOG_DEBUG("IceVideoMediaPlane::ctor");
}

IceVideoMediaPlane::~IceVideoMediaPlane()
{
    QX_LOG_DEBUG("IceVideoMediaPlane::dtor");
    unregisterAllObservers();
}

void IceVideoMediaPlane::sendData(const Ice::LongSeq& header, Ice::Byte reserved, Ice::Byte sliceCount,
                                  const Ice::ByteSeq& data, const Ice::Current&)
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    for (auto& entry : m_observers) {
        std::shared_ptr<IMediaPlaneObserver> observer = entry.second;
        observer->onSendData(header, reserved, sliceCount, data);
    }
}

void IceVideoMediaPlane::registerObserver(const std::string& name, std::shared_ptr<IMediaPlaneObserver> observer)
{
    QX_LOG_DEBUG("IceVideoMediaPlane::registerObserver - " << name);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (!m_observers.emplace(name, std::move(observer)).second)
        QX_LOG_ERROR("IceVideoMediaPlane::registerObserver - duplicated observer name (" << name << ") ");
}

void IceVideoMediaPlane::unregisterObserver(const std::string& name)
{
    QX_LOG_DEBUG("IceVideoMediaPlane::unregisterObserver - " << name);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (m_observers.erase(name) == 0)
        QX_LOG_ERROR("IceVideoMediaPlane::unregisterObserver - observer name not found (" << name << ") ");
}

void IceVideoMediaPlane::unregisterAllObservers()
{
    QX_LOG_DEBUG("IceVideoMediaPlane::unregisterAllObservers");
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_observers.clear();
}

} // namespace MediaStream
