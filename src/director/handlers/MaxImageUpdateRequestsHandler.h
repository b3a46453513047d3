#pragma once
// The handler of the setting "MaxImageUpdateRequests".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class MaxImageUpdateRequestsHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "MaxImageUpdateRequests";

    explicit MaxImageUpdateRequestsHandler(UIDirector* owner);

    // A value below 1 is replaced by the setting's default, which is stored;
    // every connected session gets the value.
    void updateDomain(int value) override;
    void updateProperty(int value) override;
};

} // namespace Receiver
