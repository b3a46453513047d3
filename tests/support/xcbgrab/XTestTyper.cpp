#include "support/xcbgrab/XTestTyper.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace QxTest {

namespace {

struct ConnectionCloser
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

class Typist
{
public:
    Typist() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection.get()))
            return;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection.get(), &xcb_test_id);
        if (!xtest || !xtest->present)
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_connection.get());
        m_first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection.get(), xcb_get_keyboard_mapping(m_connection.get(), m_first, count), nullptr);
        if (!mapping)
            return;
        m_perKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        m_symbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(mapping));
        std::free(mapping);
        m_ok = m_perKeycode > 0;
    }

    bool ok() const { return m_ok; }

    // The keycode of a name: the first key whose unshifted symbol it is, or
    // else the first key that carries it at any level.
    xcb_keycode_t keycode(const QString& name) const
    {
        const QString alias = name == QLatin1String("alt")     ? QStringLiteral("Alt_L")
                              : name == QLatin1String("ctrl")  ? QStringLiteral("Control_L")
                              : name == QLatin1String("shift") ? QStringLiteral("Shift_L")
                              : name == QLatin1String("super") ? QStringLiteral("Super_L")
                                                               : name;
        const xkb_keysym_t symbol = xkb_keysym_from_name(alias.toLatin1().constData(), XKB_KEYSYM_NO_FLAGS);
        if (symbol == XKB_KEY_NoSymbol)
            return 0;
        for (int level = 0; level < m_perKeycode; ++level)
            for (size_t key = 0; key * m_perKeycode + level < m_symbols.size(); ++key)
                if (m_symbols[key * m_perKeycode + level] == symbol)
                    return static_cast<xcb_keycode_t>(m_first + key);
        return 0;
    }

    bool send(bool press, xcb_keycode_t code)
    {
        xcb_test_fake_input(m_connection.get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        // A round trip: the server has handled the key before the next one.
        std::free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
        return !xcb_connection_has_error(m_connection.get());
    }

    bool spec(const QString& what, bool press, bool release)
    {
        std::vector<xcb_keycode_t> codes;
        for (const QString& name : what.split(QLatin1Char('+'))) {
            const xcb_keycode_t code = keycode(name);
            if (code == 0)
                return false;
            codes.push_back(code);
        }
        if (press)
            for (xcb_keycode_t code : codes)
                if (!send(true, code))
                    return false;
        if (release)
            for (xcb_keycode_t code : codes)
                if (!send(false, code))
                    return false;
        return true;
    }

private:
    std::unique_ptr<xcb_connection_t, ConnectionCloser> m_connection;
    bool m_ok = false;
    int m_first = 0;
    int m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_symbols;
};

} // namespace

bool XTestTyper::type(const QStringList& arguments)
{
    Typist typist;
    if (!typist.ok())
        return false;
    QString command;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("key") || argument == QLatin1String("keydown") ||
            argument == QLatin1String("keyup")) {
            command = argument;
            continue;
        }
        if (command.isEmpty())
            return false;
        const bool press = command != QLatin1String("keyup");
        const bool release = command != QLatin1String("keydown");
        if (!typist.spec(argument, press, release))
            return false;
    }
    return true;
}

bool XTestTyper::repeat(const QString& name, int count)
{
    Typist typist;
    if (!typist.ok())
        return false;
    for (int i = 0; i < count; ++i)
        if (!typist.spec(name, true, true))
            return false;
    return true;
}

} // namespace QxTest
