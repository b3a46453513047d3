#pragma once
// The handler of a session's "RemoteDisplayWindow.IsVisible": a change shows
// the window again, whatever the new value (the window reads the setting
// itself when the director shows it).
#include "display/DisplayViewWindowHandlerBool.h"

namespace Receiver {

class IsRemoteDisplayWindowVisibleHandler : public DisplayViewWindowHandlerBool
{
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.IsVisible";
    static constexpr const char* kDefault = "1";

    explicit IsRemoteDisplayWindowVisibleHandler(DisplayViewWindow* window);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
