/*
 * Declares a handler whose two int values differ in unit: updateUi takes milliseconds and
 * updateProperty takes seconds, so they are not interchangeable.
 */
#pragma once
// The handler of the setting "Network.Timeout.Dialog".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class NetworkTimeoutDialogHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Network.Timeout.Dialog";

    explicit NetworkTimeoutDialogHandler(UIDirector* owner);

    void updateUi(int value) override;
    void enableUi(bool enabled) override;
    void updateProperty(int value) override;
};

} // namespace Receiver
