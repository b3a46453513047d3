#pragma once
// A keyboard layout backed by an XKB keymap: compiled from layout names, or
// read from the X server's keyboard (then each query follows the server's
// active group and locks).
#include "input/KeyboardLayout.h"

#include <array>
#include <memory>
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
    // The core keyboard of the X connection; null without the XKB extension.
    static std::shared_ptr<XkbKeyboardLayout> fromX11(xcb_connection_t* connection);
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
                      xcb_connection_t* connection, int32_t deviceId);
    // Reads the server's state again (X keymaps only).
    void refresh();
    uint32_t keycodeOfVirtualKey(uint32_t virtualKey) const;
    // For each group, the lowest keycode whose first-level keysym gives each
    // virtual key (0: none); the keymap never changes.
    void indexVirtualKeys();
    uint32_t activeGroup() const;
    void applyMask();

    xkb_context* m_context;
    xkb_keymap* m_keymap;
    xkb_state* m_state;
    std::vector<std::string> m_names;
    xcb_connection_t* m_connection;
    int32_t m_deviceId;
    uint32_t m_group = 0;
    uint32_t m_lockedMods = 0;
    std::vector<std::array<uint32_t, 256>> m_keycodesOfVirtualKeys;
};

} // namespace Receiver
