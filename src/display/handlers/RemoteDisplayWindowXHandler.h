#pragma once
// The handler of a session's "RemoteDisplayWindow.X": a change moves the shown
// window to its stored position.
#include "display/DisplayViewWindowHandlerInt.h"

namespace Receiver {

class RemoteDisplayWindowXHandler : public DisplayViewWindowHandlerInt
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.X";
    static constexpr const char* kDefault = "-11335577";

    explicit RemoteDisplayWindowXHandler(DisplayViewWindow* window);

    void updateUi(int value) override;

private:
    DisplayViewWindow* m_window;
};

} // namespace Receiver
