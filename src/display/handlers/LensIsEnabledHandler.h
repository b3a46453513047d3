#pragma once
// The handler of a session's "RemoteDisplayWindow.Lens.IsEnabled": only stores
// edits; the window reads the setting when it scrolls.
#include "display/DisplayViewWindowHandlerBool.h"

namespace Receiver {

class LensIsEnabledHandler : public DisplayViewWindowHandlerBool
{
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.Lens.IsEnabled";
    static constexpr const char* kDefault = "0";

    explicit LensIsEnabledHandler(DisplayViewWindow* window);

    void updateProperty(bool value) override;
};

} // namespace Receiver
