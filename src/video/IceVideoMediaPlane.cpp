/*
 * Relays every sendData call on this servant to the observers registered by name, without looking
 * into header, slice count or payload. Detecting a new stream generation and passing calls on one
 * at a time is left to the observer, IceVideoMediaPlaneSink.
 */
#include "video/IceVideoMediaPlane.h"

#include "core/Log.h"


namespace MediaStream {

IceVideoMediaPlane::IceVideoMediaPlane()
{
    QX_LOG_DEBUG("IceVideoMediaPlane::ctor");
}

IceVideoMediaPlane::~IceVideoMediaPlane()
{
    QX_LOG_DEBUG("IceVideoMediaPlane::dtor");
    m_observers.unregisterAllObserversAtDestruction();
}

void IceVideoMediaPlane::sendData(const Ice::LongSeq& header, Ice::Byte reserved, Ice::Byte sliceCount,
                                  const Ice::ByteSeq& data, const Ice::Current&)
{
    m_observers.forEach([&](const std::shared_ptr<IMediaPlaneObserver>& observer) {
        // The payload is passed by reference and not copied here, so observers must take what they
        // need before returning.
        observer->onSendData(header, reserved, sliceCount, data);
    });
}

void IceVideoMediaPlane::registerObserver(const std::string& name, std::shared_ptr<IMediaPlaneObserver> observer)
{
    m_observers.registerObserver(name, std::move(observer));
}

void IceVideoMediaPlane::unregisterObserver(const std::string& name)
{
    m_observers.unregisterObserver(name);
}

void IceVideoMediaPlane::unregisterAllObservers()
{
    m_observers.unregisterAllObservers();
}

} // namespace MediaStream
