#pragma once
// The window-selection overlay with a keyboard hook: keys arrive as window
// messages and are turned into the overlay's key releases.
#include "display/IWindowSelectKeyboardHook.h"
#include "display/WindowSelectWidget.h"

#include <functional>
#include <memory>

namespace Receiver {

class WinWindowSelectWidget : public WindowSelectWidget
{
    Q_OBJECT
public:
    // Makes the hook (told to report Shift releases as 0x501), hooks this
    // window and takes the keyboard focus. Without a factory no hook is made.
    typedef std::function<std::unique_ptr<IWindowSelectKeyboardHook>(bool fakeShift)> HookFactory;

    WinWindowSelectWidget(IDisplayWindowDirector* director, std::vector<DisplayView*> windows, QWidget* parent,
                          HookFactory hookFactory = nullptr, std::shared_ptr<IScreenGeometry> screens = nullptr,
                          std::function<QPoint()> cursor = nullptr);
    ~WinWindowSelectWidget() override;

    // Whether Num Lock is on (off unless told).
    void setNumLockQuery(std::function<bool()> query) { m_numLock = std::move(query); }

    // A message from the hook or the window: answers whether it was consumed.
    bool handleMessage(const MSG& message);

    // The key a key-up message becomes: a Qt key code, 0 for "any other key"
    // (confirms), -1 when the message is swallowed without action.
    static int translateKeyUp(uint64_t virtualKey, bool extended, bool numLock);

protected:
    // Key messages the hook posts (Utilities::KeyMessageEvent).
    void customEvent(QEvent* event) override;

private:
    std::unique_ptr<IWindowSelectKeyboardHook> m_hook;
    std::function<bool()> m_numLock;
};

} // namespace Receiver
