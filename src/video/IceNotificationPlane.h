/*
 * Splits receipt from handling: Ice calls notify, and what becomes of the text is left to the
 * INotificationPlaneObserver objects registered by name.
 */
#pragma once
// The notification plane servant: hands every notification to its
// observers in ascending name order.
#include "MediaStream/INotificationPlane.h"
#include "video/INotificationPlaneObserver.h"
#include "video/ObserverRegistry.h"

#include <memory>
#include <string>

namespace MediaStream {

class IceNotificationPlane : public INotificationPlane
{
public:
    IceNotificationPlane();
    ~IceNotificationPlane() override;

    void notify(Ice::Int reason, const std::string& message, const Ice::Current& current) override;

    void registerObserver(const std::string& name, std::shared_ptr<INotificationPlaneObserver> observer);
    void unregisterObserver(const std::string& name);
    void unregisterAllObservers();

private:
    ObserverRegistry<std::shared_ptr<INotificationPlaneObserver>> m_observers{"IceNotificationPlane"};
};

// Ice servants carry their own reference count, so they are held by IceUtil::Handle and not by
// std::shared_ptr.
typedef IceUtil::Handle<IceNotificationPlane> IceNotificationPlanePtr;

} // namespace MediaStream
