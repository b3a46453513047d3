#include "input/XkbKeyboardLayout.h"

#include "platform/NativeKeyTranslator.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sstream>

namespace Receiver {

namespace {

std::vector<std::string> splitNames(const std::string& text)
{
    std::vector<std::string> names;
    std::stringstream stream(text);
    std::string name;
    while (std::getline(stream, name, ','))
        names.push_back(name);
    return names;
}

// Dead keys give the spacing form of their accent.
char32_t spacingCharacterOf(xkb_keysym_t keysym)
{
    switch (keysym) {
    case XKB_KEY_dead_grave: return U'`';
    case XKB_KEY_dead_acute: return U'\u00B4';
    case XKB_KEY_dead_circumflex: return U'^';
    case XKB_KEY_dead_tilde: return U'~';
    case XKB_KEY_dead_macron: return U'\u00AF';
    case XKB_KEY_dead_breve: return U'\u02D8';
    case XKB_KEY_dead_abovedot: return U'\u02D9';
    case XKB_KEY_dead_diaeresis: return U'\u00A8';
    case XKB_KEY_dead_abovering: return U'\u02DA';
    case XKB_KEY_dead_doubleacute: return U'\u02DD';
    case XKB_KEY_dead_caron: return U'\u02C7';
    case XKB_KEY_dead_cedilla: return U'\u00B8';
    case XKB_KEY_dead_ogonek: return U'\u02DB';
    default: return 0;
    }
}

// The layout names of the server's keyboard: the third entry of the root
// window's _XKB_RULES_NAMES ("fr", not "French").
std::vector<std::string> rulesLayoutNames(xcb_connection_t* connection)
{
    const char atomName[] = "_XKB_RULES_NAMES";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(atomName) - 1, atomName), nullptr);
    if (!atom)
        return {};
    const xcb_atom_t property = atom->atom;
    free(atom);
    if (property == XCB_ATOM_NONE)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, property, XCB_ATOM_STRING, 0, 1024), nullptr);
    if (!reply)
        return {};
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    std::vector<std::string> fields;
    std::string field;
    for (int i = 0; i < length; ++i) {
        if (data[i] == '\0') {
            fields.push_back(field);
            field.clear();
        } else {
            field += data[i];
        }
    }
    fields.push_back(field);
    free(reply);
    return fields.size() > 2 ? splitNames(fields[2]) : std::vector<std::string>{};
}

} // namespace

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::fromNames(const std::string& layouts,
                                                                const std::string& variants)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL); // an unknown name is answered by null
    xkb_rule_names names{};
    names.layout = layouts.c_str();
    names.variant = variants.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::shared_ptr<XkbKeyboardLayout>(
        new XkbKeyboardLayout(context, keymap, xkb_state_new(keymap), splitNames(layouts), nullptr, -1));
}

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::fromX11(xcb_connection_t* connection)
{
    if (!connection || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                    XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                                    nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    const int32_t deviceId = xkb_x11_get_core_keyboard_device_id(connection);
    if (deviceId < 0)
        return nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, connection, deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, connection, deviceId) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return nullptr;
    }
    return std::shared_ptr<XkbKeyboardLayout>(
        new XkbKeyboardLayout(context, keymap, state, rulesLayoutNames(connection), connection, deviceId));
}

uint16_t XkbKeyboardLayout::languageIdOf(const std::string& layoutName)
{
    static const struct
    {
        const char* name;
        uint16_t id;
    } table[] = {{"fr", 1036}, {"cz", 1029}, {"se", 1053}, {"latam", 2058}, {"no", 1044},
                 {"br", 1046}, {"jp", 1041}, {"de", 1031}};
    for (const auto& entry : table)
        if (layoutName == entry.name)
            return entry.id;
    return 1033;
}

XkbKeyboardLayout::XkbKeyboardLayout(xkb_context* context, xkb_keymap* keymap, xkb_state* state,
                                     std::vector<std::string> names, xcb_connection_t* connection, int32_t deviceId)
    : m_context(context), m_keymap(keymap), m_state(state), m_names(std::move(names)), m_connection(connection),
      m_deviceId(deviceId)
{
    indexVirtualKeys();
}

XkbKeyboardLayout::~XkbKeyboardLayout()
{
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

void XkbKeyboardLayout::refresh()
{
    if (!m_connection)
        return;
    if (xkb_state* state = xkb_x11_state_new_from_device(m_keymap, m_connection, m_deviceId)) {
        xkb_state_unref(m_state);
        m_state = state;
    }
}

uint32_t XkbKeyboardLayout::activeGroup() const
{
    return xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE);
}

uint16_t XkbKeyboardLayout::layoutId()
{
    refresh();
    const uint32_t group = activeGroup();
    return group < m_names.size() ? languageIdOf(m_names[group]) : 1033;
}

void XkbKeyboardLayout::indexVirtualKeys()
{
    m_keycodesOfVirtualKeys.assign(xkb_keymap_num_layouts(m_keymap), {});
    for (uint32_t group = 0; group < m_keycodesOfVirtualKeys.size(); ++group) {
        std::array<uint32_t, 256>& keycodes = m_keycodesOfVirtualKeys[group];
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap); keycode <= xkb_keymap_max_keycode(m_keymap);
             ++keycode) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(m_keymap, keycode, group, 0, &syms) < 1)
                continue;
            const uint32_t virtualKey = NativeKeyTranslator::virtualKeyOf(keycode, syms[0]);
            if (virtualKey < keycodes.size() && keycodes[virtualKey] == 0)
                keycodes[virtualKey] = keycode;
        }
    }
}

uint32_t XkbKeyboardLayout::keycodeOfVirtualKey(uint32_t virtualKey) const
{
    const uint32_t group = activeGroup();
    if (group >= m_keycodesOfVirtualKeys.size() || virtualKey >= m_keycodesOfVirtualKeys[group].size())
        return 0; // no key gives a virtual key beyond the table
    return m_keycodesOfVirtualKeys[group][virtualKey];
}

char16_t XkbKeyboardLayout::toUnicode(uint32_t virtualKey, uint8_t scanCode, bool shifted)
{
    refresh();
    const uint32_t keycode =
        scanCode != 0 ? NativeKeyTranslator::keycodeOfScanCode(scanCode) : keycodeOfVirtualKey(virtualKey);
    if (keycode == 0)
        return 0;
    // A state of its own: the active group, no modifier but Shift when asked.
    xkb_state* state = xkb_state_new(m_keymap);
    if (!state)
        return 0;
    xkb_mod_mask_t shift = 0;
    if (shifted) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_SHIFT);
        if (index != XKB_MOD_INVALID)
            shift = 1u << index;
    }
    xkb_state_update_mask(state, shift, 0, 0, 0, 0, activeGroup());
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);
    char32_t character = spacingCharacterOf(keysym);
    if (character == 0)
        character = xkb_state_key_get_utf32(state, keycode);
    xkb_state_unref(state);
    return character <= 0xFFFF ? static_cast<char16_t>(character) : 0;
}

bool XkbKeyboardLayout::capsLock()
{
    refresh();
    return xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

bool XkbKeyboardLayout::numLock()
{
    refresh();
    return xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_NUM, XKB_STATE_MODS_LOCKED) > 0;
}

bool XkbKeyboardLayout::scrollLock()
{
    refresh();
    return xkb_state_led_name_is_active(m_state, XKB_LED_NAME_SCROLL) > 0;
}

void XkbKeyboardLayout::setGroup(uint32_t group)
{
    m_group = group;
    applyMask();
}

void XkbKeyboardLayout::setLocks(bool caps, bool num)
{
    m_lockedMods = 0;
    const xkb_mod_index_t capsIndex = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_CAPS);
    const xkb_mod_index_t numIndex = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_NUM);
    if (caps && capsIndex != XKB_MOD_INVALID)
        m_lockedMods |= 1u << capsIndex;
    if (num && numIndex != XKB_MOD_INVALID)
        m_lockedMods |= 1u << numIndex;
    applyMask();
}

void XkbKeyboardLayout::applyMask()
{
    xkb_state_update_mask(m_state, 0, 0, m_lockedMods, 0, 0, m_group);
}

} // namespace Receiver
