#pragma once
// The handler of a session's "RemoteDisplayWindow.ScrollY": a change makes the
// window scroll to its whole stored scroll position.
#include "display/DisplayViewWindowHandlerInt.h"

namespace Receiver {

class ScrollYHandler : public DisplayViewWindowHandlerInt
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.ScrollY";
    static constexpr const char* kDefault = "0";

    explicit ScrollYHandler(DisplayViewWindow* window);

    void updateUi(int value) override;
    void updateProperty(int value) override;

private:
    DisplayViewWindow* m_window;
};

} // namespace Receiver
