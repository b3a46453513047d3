#pragma once
// A second X client that takes keys the way a window manager does: passive
// grabs of Alt+Tab and Super_L on the root window. It logs every key event the
// server hands it, so a test can tell whether a key reached the desktop or the
// window that grabbed the keyboard.
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace QxTest {

class XcbPassiveGrabClient
{
public:
    struct Entry
    {
        bool press = false;
        uint32_t keycode = 0;
        std::string name; // "Tab" or "Super_L"
    };

    // Connects to $DISPLAY and grabs; ok() tells whether both worked.
    XcbPassiveGrabClient();
    ~XcbPassiveGrabClient();

    XcbPassiveGrabClient(const XcbPassiveGrabClient&) = delete;
    XcbPassiveGrabClient& operator=(const XcbPassiveGrabClient&) = delete;

    bool ok() const { return m_ok; }
    // Every key event the server sent before this call: one round trip, then
    // the events queued before its answer.
    std::vector<Entry> sync();
    // Waits (at most timeoutMs) until the log holds at least count entries.
    std::vector<Entry> waitFor(size_t count, int timeoutMs = 30000);

private:
    // Logs the key events read so far; with readSocket also those waiting on it.
    void drain(bool readSocket);

    xcb_connection_t* m_connection = nullptr;
    bool m_ok = false;
    uint32_t m_tab = 0;
    uint32_t m_superL = 0;
    std::vector<Entry> m_log;
};

} // namespace QxTest
