/*
 * Passes each video payload, unchanged and uncopied, to the observers in its registry.
 */
#include "video/MuvraVideoSource.h"

#include "core/Log.h"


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
    m_observers.registerObserver(name, observer);
}

void MuvraVideoSource::unregisterObserver(const std::string& name)
{
    m_observers.unregisterObserver(name);
}

void MuvraVideoSource::unregisterAllObservers()
{
    m_observers.unregisterAllObservers();
}

// The registry's shared lock is held throughout, so unregistering waits until the running payload
// is done, and an observer must not register or unregister from within onHandleMedia.
void MuvraVideoSource::handleMedia(const uint8_t* data, int32_t size)
{
    m_observers.forEach([&](IMuvraVideoSourceObserver* observer) { observer->onHandleMedia(data, size); });
}

} // namespace MediaStream
