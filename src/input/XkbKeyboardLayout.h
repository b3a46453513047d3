#pragma once
// A keyboard layout backed by an XKB keymap: compiled from layout names, or
// read from the X server's keyboard. The X server's keyboard is read once,
// over a connection of the layout's own; after that the server's XKB notices
// on that connection keep it: the state's notices each change of the group
// and of the locks, the keyboard's and the map's a change of the keymap
// (read again then). Each query of a key's character or of the layout takes
// the notices already come, without asking the server: a key costs no round
// trip to it. The server sends a notice to this connection before the
// events that follow its change to other connections, but may flush it
// later: a key that follows a switch of the group within microseconds (not
// one typed after it) can still find the group before the switch. A lock's
// state, asked for at the lock key's release, which follows its press that
// closely, is read after a round trip on the connection, which brings every
// notice sent before it.
//
// Queries may come from several threads: one lock guards the keymap, its
// state and the connection.
#include "input/KeyboardLayout.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xcb_connection_t;

namespace Receiver {

class XkbKeyboardLayout : public KeyboardLayout
{
public:
    // "fr", "de,us" ...; null when the names do not compile.
    static std::shared_ptr<XkbKeyboardLayout> fromNames(const std::string& layouts, const std::string& variants = "");
    // The core keyboard of the X display (DISPLAY's when the name is empty);
    // null without the display or its XKB extension.
    static std::shared_ptr<XkbKeyboardLayout> fromX11(const std::string& displayName = {});
    // Language identifier of an XKB layout name ("fr" → 1036).
    static uint16_t languageIdOf(const std::string& layoutName);

    ~XkbKeyboardLayout() override;
    XkbKeyboardLayout(const XkbKeyboardLayout&) = delete;
    XkbKeyboardLayout& operator=(const XkbKeyboardLayout&) = delete;

    uint16_t layoutId() override;
    char16_t toUnicode(uint32_t virtualKey, uint8_t scanCode, bool shifted) override;
    bool capsLock() override;
    bool numLock() override;
    bool scrollLock() override;

    // For keymaps from names: the active group and the locked modifiers.
    void setGroup(uint32_t group);
    void setLocks(bool caps, bool num);

private:
    XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, xkb_state* state, std::vector<std::string> names,
                      xcb_connection_t* connection, int32_t deviceId, uint8_t xkbEvent);
    // X keymaps: takes the notices come so far (under m_mutex); to catch up
    // with the server, after a round trip to it.
    void follow(bool catchUp = false);
    // Reads the server's keymap, its state and its layout names again; false
    // (the old ones kept) when they cannot be read.
    bool reload();
    uint32_t keycodeOfVirtualKey(uint32_t virtualKey) const;
    // For each group, the lowest keycode whose first-level keysym gives each
    // virtual key (0: none); made again with each keymap.
    void indexVirtualKeys();
    uint32_t activeGroup() const;
    void applyMask();

    std::mutex m_mutex;
    xkb_context* m_context;
    xkb_keymap* m_keymap;
    xkb_state* m_state;
    std::vector<std::string> m_names;
    xcb_connection_t* m_connection; // X keymaps: the layout's own
    int32_t m_deviceId;
    uint8_t m_xkbEvent; // the XKB extension's event code
    uint32_t m_group = 0;
    uint32_t m_lockedMods = 0;
    std::vector<std::array<uint32_t, 256>> m_keycodesOfVirtualKeys;
};

} // namespace Receiver
