#pragma once
// The handler of a session's "RemoteDisplayWindow.ScrollBar.IsEnabled": both
// scroll bars as needed, or both always off.
#include "display/DisplayViewWindowHandlerBool.h"

namespace Receiver {

class ScrollBarIsEnabledHandler : public DisplayViewWindowHandlerBool
{
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.ScrollBar.IsEnabled";
    static constexpr const char* kDefault = "1";

    explicit ScrollBarIsEnabledHandler(DisplayViewWindow* window);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
