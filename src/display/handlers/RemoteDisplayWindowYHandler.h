#pragma once
// The handler of a session's "RemoteDisplayWindow.Y": a change moves the shown
// window to its stored position.
#include "display/DisplayViewWindowHandlerInt.h"

namespace Receiver {

class RemoteDisplayWindowYHandler : public DisplayViewWindowHandlerInt
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.Y";
    static constexpr const char* kDefault = "-11335577";

    explicit RemoteDisplayWindowYHandler(DisplayViewWindow* window);

    void updateUi(int value) override;

private:
    DisplayViewWindow* m_window;
};

} // namespace Receiver
