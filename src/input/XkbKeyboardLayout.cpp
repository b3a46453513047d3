/*
 * Answers which character a key gives, which language the active group has and which locks are on,
 * out of an XKB keymap and its state. Layouts from names and from the X server both end in the
 * constructor, which indexes the keymap by virtual key. Each query takes the mutex, lets follow()
 * apply the server's notices, then reads the state. When the keymap has changed, reload() replaces
 * keymap, state, names and index together, so that they keep describing the same keyboard. A
 * layout from names has no connection, so follow() leaves it alone and its state comes from
 * setGroup() and setLocks().
 */
#include "input/XkbKeyboardLayout.h"

#include "platform/NativeKeyTranslator.h"

#include <xcb/xcb.h>
// xkb.h names a member "explicit".
#define explicit dont_use_cxx_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sstream>

namespace Receiver {

namespace {

// Keeps empty names between commas, so that a name's index stays its group number: "de,,us" gives
// "de", "" and "us". Empty text gives no names at all.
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
    // Zero means "no dead key" and sends toUnicode() on to the keysym's own character.
    default: return 0;
    }
}

// The layout names of the server's keyboard: the third entry of the root
// window's _XKB_RULES_NAMES ("fr", not "French").
std::vector<std::string> rulesLayoutNames(xcb_connection_t* connection)
{
    const char atomName[] = "_XKB_RULES_NAMES";
    // The 1 asks for the atom only if it exists, so a server without the property answers
    // XCB_ATOM_NONE instead of creating it. The length leaves out the closing null.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(atomName) - 1, atomName), nullptr);
    if (!atom)
        return {};
    const xcb_atom_t property = atom->atom;
    free(atom);
    if (property == XCB_ATOM_NONE)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The length counts units of four bytes, so up to 4096 bytes are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, property, XCB_ATOM_STRING, 0, 1024), nullptr);
    if (!reply)
        return {};
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    std::vector<std::string> fields;
    std::string field;
    // Fields are divided by null bytes: "evdev", "pc105" and "de,us" in a row put "de,us" at index
    // 2, which splits into group 0 "de" and group 1 "us".
    for (int i = 0; i < length; ++i) {
        if (data[i] == '\0') {
            fields.push_back(field);
            field.clear();
        } else {
            field += data[i];
        }
    }
    // Keeps a last field that has no closing null. After a closing null it only adds an empty
    // field at the end, which moves no index.
    fields.push_back(field);
    free(reply);
    // With fewer than three fields there are no names, and layoutId() falls back to 1033.
    return fields.size() > 2 ? splitNames(fields[2]) : std::vector<std::string>{};
}

} // namespace

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::fromNames(const std::string& layouts,
                                                                const std::string& variants)
{
    // Keeps the XKB_DEFAULT_ environment variables from filling in the names left empty, so the
    // keymap depends on the arguments alone.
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
    // The layout takes over context, keymap and state. The null connection is what marks it as
    // made from names.
    return std::shared_ptr<XkbKeyboardLayout>(
        new XkbKeyboardLayout(context, keymap, xkb_state_new(keymap), splitNames(layouts), nullptr, -1, 0));
}

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::fromX11(const std::string& displayName)
{
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    uint8_t xkbEvent = 0;
    // Stays -1 when the connection, the extension or the core keyboard is missing, so that the one
    // test of the context below covers every failure.
    int32_t deviceId = -1;
    if (!xcb_connection_has_error(connection) &&
        xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent, nullptr))
        deviceId = xkb_x11_get_core_keyboard_device_id(connection);
    xkb_context* context = deviceId >= 0 ? xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES) : nullptr;
    if (!context) {
        // xcb_connect() returns an object even when it fails, so it must be given back on this
        // path too.
        xcb_disconnect(connection);
        return nullptr;
    }
    // The notices of what the layout answers for, selected before the
    // keyboard is read so that no change after the reading goes unnoticed:
    // every change of the keymap, and of the state those of the group and
    // of the locks (not the modifiers held, which come with every Shift).
    const uint16_t notices = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                             XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    // These two notices are selected whole. The state notice is left out here because its parts
    // are picked one by one in details.
    const uint16_t everyChange = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                              XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                              XCB_XKB_MAP_PART_KEY_BEHAVIORS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                              XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    // affectState says which parts to set and stateDetails what to set them to; the same mask in
    // both turns exactly these parts on.
    details.affectState = details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                                 XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_aux(connection, static_cast<xcb_xkb_device_spec_t>(deviceId), notices, 0, everyChange,
                              mapParts, mapParts, &details);
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, connection, deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, connection, deviceId) : nullptr;
    if (!state) {
        // The keymap may be null here, which xkb_keymap_unref() accepts, so one path serves both
        // failed readings.
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::shared_ptr<XkbKeyboardLayout>(new XkbKeyboardLayout(
        context, keymap, state, rulesLayoutNames(connection), connection, deviceId, xkbEvent));
}

// Compares the whole name, so "fr" gives 1036, while a name not in the table, such as "us", gives
// 1033.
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
                                     std::vector<std::string> names, xcb_connection_t* connection, int32_t deviceId,
                                     uint8_t xkbEvent)
    : m_context(context), m_keymap(keymap), m_state(state), m_names(std::move(names)), m_connection(connection),
      m_deviceId(deviceId), m_xkbEvent(xkbEvent)
{
    // Needs m_keymap, so it runs after the members are set.
    indexVirtualKeys();
}

// Gives back the references handed to the constructor, or those reload() put in their place.
XkbKeyboardLayout::~XkbKeyboardLayout()
{
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XkbKeyboardLayout::follow(bool catchUp)
{
    if (!m_connection)
        return;
    if (catchUp) {
        // Every notice the server sent before it answers comes before the
        // answer.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // Each state notice carries the whole state: the last one counts. A
    // notice waiting here costs no round trip to take.
    bool stateNoticed = false;
    xcb_xkb_state_notify_event_t last{};
    bool keymapChanged = false;
    // Empties the queue, since a notice left in it would make this query answer from an old state.
    // Each event is freed here, whatever its type.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The XKB events share their first fields; xkbType tells them apart.
        const auto* notice = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        // The mask drops the bit that marks events sent by another client. XKB notices share one
        // event code, and those of other devices are passed over.
        if ((event->response_type & 0x7F) == m_xkbEvent && notice->deviceID == m_deviceId) {
            if (notice->xkbType == XCB_XKB_STATE_NOTIFY) {
                // Copied, because the event is freed before the loop goes on.
                last = *notice;
                stateNoticed = true;
            } else if (notice->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || notice->xkbType == XCB_XKB_MAP_NOTIFY) {
                keymapChanged = true;
            }
        }
        free(event);
    }
    // When the reload fails, the old keymap stays and the last state notice is still applied to
    // it.
    if (keymapChanged && reload())
        return; // the state read with the keymap is newer than any notice
    // Held and latched modifiers are set to none, as only locks and groups are tracked. With base
    // 0, latched 0 and locked group 1, activeGroup() then gives 1 on a keymap of two groups.
    if (stateNoticed)
        xkb_state_update_mask(m_state, 0, 0, last.lockedMods, static_cast<xkb_layout_index_t>(last.baseGroup),
                              static_cast<xkb_layout_index_t>(last.latchedGroup), last.lockedGroup);
}

// Builds the new keymap and state before letting go of the old ones, so a failure leaves the
// layout as it was.
bool XkbKeyboardLayout::reload()
{
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(m_context, m_connection, m_deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, m_connection, m_deviceId) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    m_names = rulesLayoutNames(m_connection);
    // The index holds keycodes of the old keymap until this runs; without it a virtual key could
    // lead to the wrong key.
    indexVirtualKeys();
    return true;
}

uint32_t XkbKeyboardLayout::activeGroup() const
{
    // The effective group combines the base, latched and locked groups.
    return xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE);
}

uint16_t XkbKeyboardLayout::layoutId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    follow();
    const uint32_t group = activeGroup();
    // Names stand in group order: with "fr,us", group 0 gives 1036 and group 1 gives 1033. A group
    // without a name gives 1033 too.
    return group < m_names.size() ? languageIdOf(m_names[group]) : 1033;
}

void XkbKeyboardLayout::indexVirtualKeys()
{
    // Also clears the entries of an earlier keymap, and makes one table per group.
    m_keycodesOfVirtualKeys.assign(xkb_keymap_num_layouts(m_keymap), {});
    for (uint32_t group = 0; group < m_keycodesOfVirtualKeys.size(); ++group) {
        std::array<uint32_t, 256>& keycodes = m_keycodesOfVirtualKeys[group];
        for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_keymap); keycode <= xkb_keymap_max_keycode(m_keymap);
             ++keycode) {
            const xkb_keysym_t* syms = nullptr;
            // Keys with no symbol on the first level of this group are left out; of several
            // symbols only the first counts.
            if (xkb_keymap_key_get_syms_by_level(m_keymap, keycode, group, 0, &syms) < 1)
                continue;
            const uint32_t virtualKey = NativeKeyTranslator::virtualKeyOf(keycode, syms[0]);
            // Keycodes go upwards and a filled entry is not overwritten, so if 38 and 60 gave the
            // same virtual key, 38 would stay. The range test comes first, as it guards the index.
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

// A scan code other than 0 decides the key, and the virtual key is then ignored; only without one
// is the index asked. The result is 0 when there is no key or no character that fits.
char16_t XkbKeyboardLayout::toUnicode(uint32_t virtualKey, uint8_t scanCode, bool shifted)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    follow();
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
        // Without a Shift modifier in the keymap the mask stays 0 and the key is read unshifted.
        // Index 0 gives mask 1.
        if (index != XKB_MOD_INVALID)
            shift = 1u << index;
    }
    // The effective group goes in as the locked one; with base and latch at 0 it comes out
    // unchanged. Caps Lock and Num Lock have no effect on the character, as no locked modifier is
    // passed.
    xkb_state_update_mask(state, shift, 0, 0, 0, 0, activeGroup());
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);
    // Dead keys are tried first, so that a dead acute gives U+00B4.
    char32_t character = spacingCharacterOf(keysym);
    if (character == 0)
        character = xkb_state_key_get_utf32(state, keycode);
    xkb_state_unref(state);
    // A character above U+FFFF does not fit one char16_t. It gives 0, as cutting it would make
    // another character: U+1F600 would become U+F600.
    return character <= 0xFFFF ? static_cast<char16_t>(character) : 0;
}

bool XkbKeyboardLayout::capsLock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    follow(true);
    // Looks at the locked modifiers only. The call gives -1 when the keymap has no such modifier,
    // which the comparison turns into "off".
    return xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

bool XkbKeyboardLayout::numLock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    follow(true);
    return xkb_state_mod_name_is_active(m_state, XKB_MOD_NAME_NUM, XKB_STATE_MODS_LOCKED) > 0;
}

bool XkbKeyboardLayout::scrollLock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    follow(true);
    // Scroll Lock is read from its indicator instead of a modifier; a keymap without that
    // indicator counts as off.
    return xkb_state_led_name_is_active(m_state, XKB_LED_NAME_SCROLL) > 0;
}

void XkbKeyboardLayout::setGroup(uint32_t group)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Remembered, because a later setLocks() has to pass the group again.
    m_group = group;
    applyMask();
}

void XkbKeyboardLayout::setLocks(bool caps, bool num)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Starts from none, so a lock passed as false is released. With Caps at index 1 and Num at
    // index 4, both on give 2 | 16 = 18.
    m_lockedMods = 0;
    const xkb_mod_index_t capsIndex = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_CAPS);
    const xkb_mod_index_t numIndex = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_NUM);
    if (caps && capsIndex != XKB_MOD_INVALID)
        m_lockedMods |= 1u << capsIndex;
    if (num && numIndex != XKB_MOD_INVALID)
        m_lockedMods |= 1u << numIndex;
    applyMask();
}

// The update replaces the whole state, so group and locks are passed together; otherwise setting
// one would reset the other. The caller holds m_mutex.
void XkbKeyboardLayout::applyMask()
{
    xkb_state_update_mask(m_state, 0, 0, m_lockedMods, 0, 0, m_group);
}

} // namespace Receiver
