#pragma once
// The handler of a session's "RemoteDisplayWindow.IsHighlightColorEnabled":
// shows or hides the display view's highlight.
#include "display/DisplayViewWindowHandlerBool.h"

namespace Receiver {

class IsHighlightColorEnabledHandler : public DisplayViewWindowHandlerBool
{
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.IsHighlightColorEnabled";
    static constexpr const char* kDefault = "0";

    explicit IsHighlightColorEnabledHandler(DisplayViewWindow* window);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
