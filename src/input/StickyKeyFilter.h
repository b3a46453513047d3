#pragma once
// Keeps keys latched by sticky gestures held down at the Sender for exactly
// as long as they are latched, also while the same key is pressed on the
// keyboard or the view has lost the keyboard focus. Each operation returns
// the key messages to send, in order.
//
// Physical presses are counted per key, suspensions once for all keys: a
// latched key is down at the Sender while it is latched, not pressed and
// nothing is suspended. Suspending forgets the presses, because the keys are
// released at the Sender then and their key-ups go to another window.
#include "platform/WinMessage.h"

#include <map>
#include <memory>
#include <vector>

namespace Receiver {

class StickyKeyFilter
{
public:
    struct StickyKeyState
    {
        int32_t stickyCount = 0; // latches in force
        int32_t holdCount = 0;   // physical presses holding the key
    };

    virtual ~StickyKeyFilter() = default;

    // A physical key-down or key-up. An auto-repeated key-down passes without
    // counting: the key is held once however long it repeats.
    virtual std::vector<MSG> filterKeyEvent(const MSG& msg);
    // The latch (key-down) or unlatch (key-up) of a sticky gesture.
    virtual std::vector<MSG> stickyKeyEvent(const MSG& msg);
    // The view lost the keyboard focus: latched keys go up and the presses
    // are forgotten. Suspensions nest.
    virtual std::vector<MSG> suspend();
    // It has the focus again: after the last resume latched keys go down.
    virtual std::vector<MSG> resume();
    // The key-downs of the keys the latches hold down now (for a transport
    // that joins while the view has the focus); the state stays as it is.
    std::vector<MSG> heldDown() const;
    virtual void reset();

private:
    StickyKeyState& state(uint32_t virtualKey);
    MSG madeUp(uint32_t message, uint32_t virtualKey) const;
    // Whether the latch holds the key down at the Sender.
    bool latchedDown(const StickyKeyState& key) const;

    int32_t m_suspensions = 0;
    HWND m_window = nullptr;
    std::shared_ptr<std::map<uint32_t, StickyKeyState>> m_keys = std::make_shared<std::map<uint32_t, StickyKeyState>>();
};

} // namespace Receiver
