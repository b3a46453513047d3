#pragma once
// Types keys on the X display through the XTest extension, from inside the
// test process: no child process, so it also serves tests that run under
// ThreadSanitizer, where forking a threaded process is not safe.
//
// type() takes the subset of xdotool's command line that the keyboard tests
// use: "key", "keydown" and "keyup", each followed by key specs, where a spec
// is a key name or names joined with '+' ("alt+Tab"). "key" presses a spec's
// keys in order and then lets go of them in the same order, as xdotool does.
// Names are X keysym names ("Tab", "a", "Shift_L", "space") or the modifier
// aliases alt, ctrl, shift and super (their left keys).
#include <QStringList>

#include <cstdint>

namespace QxTest {

class XTestTyper
{
public:
    // False when no display answers, a name is unknown or has no key, or
    // the server has no XTest.
    static bool type(const QStringList& arguments);
    // Presses and releases one key `count` times; each key waits for the
    // server to have handled the one before.
    static bool repeat(const QString& name, int count);

    // Keys typed as fast as the server takes them, up to a rate: the names
    // of `cycle` in turn, over and over, each pressed and let go, with a
    // move of the pointer over the window after each key (none for window
    // 0), for the time given. The server has handled every 16th key before
    // the next is sent, so the keys never run ahead of it by more.
    struct Flood
    {
        QStringList cycle;
        int keysPerSecond = 2000;
        int durationMs = 5000;
        uint32_t window = 0;
    };
    struct Flooded
    {
        bool ok = false;  // false when a name has no key or the server went away
        long keys = 0;    // keys typed: cycle[i % cycle.size()] for i below
        long moves = 0;   // pointer moves made
        long elapsedMs = 0;
    };
    static Flooded flood(const Flood& flood);
};

} // namespace QxTest
