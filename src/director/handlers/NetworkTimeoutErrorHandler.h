/*
 * Declares a time-out handler that also reaches the sessions. Only updateProperty takes seconds;
 * updateUi divides its value by 1000, and updateDomain hands its value on unchanged.
 */
#pragma once
// The handler of the setting "Network.Timeout.Error".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class NetworkTimeoutErrorHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Network.Timeout.Error";

    explicit NetworkTimeoutErrorHandler(UIDirector* owner);

    void updateUi(int value) override;
    void enableUi(bool enabled) override;
    void updateDomain(int value) override;
    void updateProperty(int value) override;
};

} // namespace Receiver
