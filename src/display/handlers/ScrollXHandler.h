#pragma once
// The handler of a session's "RemoteDisplayWindow.ScrollX": a change makes the
// window scroll to its whole stored scroll position.
#include "display/DisplayViewWindowHandlerInt.h"

namespace Receiver {

class ScrollXHandler : public DisplayViewWindowHandlerInt
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Session.#.RemoteDisplayWindow.ScrollX";
    static constexpr const char* kDefault = "0";

    explicit ScrollXHandler(DisplayViewWindow* window);

    void updateUi(int value) override;
    void updateProperty(int value) override;

private:
    DisplayViewWindow* m_window;
};

} // namespace Receiver
