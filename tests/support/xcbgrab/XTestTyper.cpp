/*
 * Turns key names into keycodes with the server's own keyboard mapping and sends them as XTest
 * fake input. The three public calls each make a Typist for their own duration: its constructor
 * connects, checks for XTest and copies the mapping, and ok() must be true before a key is sent.
 * type() and repeat() go through spec(), which waits for the server after every press and release.
 * flood() looks its keycodes up once, sends without waiting and makes a round trip after each 16
 * keys.
 */
#include "support/xcbgrab/XTestTyper.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace QxTest {

namespace {

// Lets unique_ptr own the connection, so every early return in Typist and its callers closes it. A
// connection that failed to open has to be disconnected too.
struct ConnectionCloser
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

class Typist
{
public:
    // Each failed step returns with m_ok still false; only a complete mapping sets it.
    Typist() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection.get()))
            return;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection.get(), &xcb_test_id);
        if (!xtest || !xtest->present)
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_connection.get());
        m_first = setup->min_keycode;
        // Both ends of the keycode range are valid, hence the + 1: 8 to 255 makes 248 keycodes.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection.get(), xcb_get_keyboard_mapping(m_connection.get(), m_first, count), nullptr);
        if (!mapping)
            return;
        m_perKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        // The keysyms lie inside the reply, so they are copied before it is freed.
        m_symbols.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(mapping));
        std::free(mapping);
        m_ok = m_perKeycode > 0;
    }

    bool ok() const { return m_ok; }

    // The keycode of a name: the first key whose unshifted symbol it is, or
    // else the first key that carries it at any level.
    xcb_keycode_t keycode(const QString& name) const
    {
        // The aliases match in lower case only; other names go to the keysym lookup as they are.
        const QString alias = name == QLatin1String("alt")     ? QStringLiteral("Alt_L")
                              : name == QLatin1String("ctrl")  ? QStringLiteral("Control_L")
                              : name == QLatin1String("shift") ? QStringLiteral("Shift_L")
                              : name == QLatin1String("super") ? QStringLiteral("Super_L")
                                                               : name;
        const xkb_keysym_t symbol = xkb_keysym_from_name(alias.toLatin1().constData(), XKB_KEYSYM_NO_FLAGS);
        if (symbol == XKB_KEY_NoSymbol)
            return 0;
        // The mapping is one flat array, m_perKeycode symbols for each key. With 7 symbols per key
        // and m_first 8, index 105 is key 15 at level 0, so keycode 23. Levels form the outer
        // loop, so an unshifted match on a late key wins over a shifted match on an early one.
        for (int level = 0; level < m_perKeycode; ++level)
            for (size_t key = 0; key * m_perKeycode + level < m_symbols.size(); ++key)
                if (m_symbols[key * m_perKeycode + level] == symbol)
                    return static_cast<xcb_keycode_t>(m_first + key);
        // 0 serves as "no key", because X keycodes start at 8.
        return 0;
    }

    // Returns once the server has handled the event; false means the connection broke.
    bool send(bool press, xcb_keycode_t code)
    {
        sendUnsynced(press, code);
        return sync();
    }

    // Only queues the request in xcb's buffer. The caller has to follow with sync() to be sure
    // that it went out and was handled.
    void sendUnsynced(bool press, xcb_keycode_t code)
    {
        xcb_test_fake_input(m_connection.get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    }

    // Moves the pointer to the point of the root window.
    void move(int16_t x, int16_t y)
    {
        xcb_test_fake_input(m_connection.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME,
                            xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root, x, y, 0);
    }

    // A round trip: the server has handled what was sent before.
    bool sync()
    {
        // The focus itself is of no interest: the server answers requests of a connection in
        // order, so this reply comes after the earlier ones were handled. A null reply is fine to
        // free, and the error check then reports a lost connection.
        std::free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
        return !xcb_connection_has_error(m_connection.get());
    }

    // The window's origin on the root window; false when it cannot be read.
    bool originOf(uint32_t window, int16_t& x, int16_t& y)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            m_connection.get(), xcb_translate_coordinates(m_connection.get(), window, root, 0, 0), nullptr);
        if (!reply)
            return false;
        x = reply->dst_x;
        y = reply->dst_y;
        std::free(reply);
        return true;
    }

    // Looks up every key of the spec before sending the first, so an unknown name in "alt+Nope"
    // leaves no Alt held down. An empty spec fails as well, since an empty name has no keysym.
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

// A command stays in force until the next one, so "key", "a", "b" types both letters. A spec
// before the first command fails, and specs ahead of a failing one have already been typed.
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
        // "key" sets both flags, "keydown" only the press and "keyup" only the release.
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

// Until the last sync succeeds ok stays false, but keys and moves already count what was sent
// before a failure.
XTestTyper::Flooded XTestTyper::flood(const Flood& flood)
{
    Flooded flooded;
    Typist typist;
    if (!typist.ok() || flood.cycle.isEmpty() || flood.keysPerSecond <= 0)
        return flooded;
    // Resolved before the clock starts, so that lookups cost no typing time.
    std::vector<xcb_keycode_t> codes;
    for (const QString& name : flood.cycle) {
        codes.push_back(typist.keycode(name));
        if (codes.back() == 0)
            return flooded;
    }
    int16_t left = 0;
    int16_t top = 0;
    if (flood.window != 0 && !typist.originOf(flood.window, left, top))
        return flooded;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(flood.durationMs);
    // At 2000 keys per second this is 500,000 ns for each key.
    const std::chrono::nanoseconds perKey(1000000000LL / flood.keysPerSecond);
    while (Clock::now() < end) {
        const xcb_keycode_t code = codes[static_cast<size_t>(flooded.keys) % codes.size()];
        typist.sendUnsynced(true, code);
        typist.sendUnsynced(false, code);
        ++flooded.keys;
        // Move 0 goes to (10, 10) from the window's origin, move 250 to (60, 11); after 20,000
        // moves the area starts over.
        if (flood.window != 0) {
            // Over a 200 x 100 area inside the window, a step to the right
            // each key and a row down each 200.
            typist.move(static_cast<int16_t>(left + 10 + flooded.moves % 200),
                        static_cast<int16_t>(top + 10 + (flooded.moves / 200) % 100));
            ++flooded.moves;
        }
        // Bounds the unhandled input and sets the pace. The wait is measured from the start, not
        // from the last batch, so delays do not add up: at 2000 per second key 16 is due at 8 ms
        // and key 32 at 16 ms.
        if (flooded.keys % 16 == 0) {
            if (!typist.sync())
                return flooded;
            // Ahead of the rate: the next key waits for its time.
            std::this_thread::sleep_until(start + perKey * flooded.keys);
        }
    }
    // Covers the keys sent since the last full 16, so the elapsed time includes their handling.
    flooded.ok = typist.sync();
    flooded.elapsedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return flooded;
}

} // namespace QxTest
