#pragma once
#include <string>

namespace MediaStream {

// Receives every notification of a notification plane.
class INotificationPlaneObserver
{
public:
    virtual ~INotificationPlaneObserver() = default;
    virtual void notify(int reason, const std::string& message) = 0;
};

} // namespace MediaStream
