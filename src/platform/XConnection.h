#pragma once
// One xcb connection of the clipboard with an unmapped, input-only window of
// its own that reports its property changes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct xcb_connection_t;

namespace Platform {

class XConnection
{
public:
    XConnection() = default;
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // Connects to the named display ("" for DISPLAY) and makes the window.
    bool open(const std::string& displayName);

    xcb_connection_t* connection() const { return m_connection; }
    uint32_t window() const { return m_window; }

    // An atom by name (made when new); 0 when the server does not answer.
    uint32_t intern(const char* name);
    // An atom's name; empty when the server does not answer.
    std::string atomName(uint32_t atom);

    // The next event (an xcb_generic_event_t) that `match` accepts; the
    // caller frees it. The others are dropped. Null once the bound passes or
    // the connection breaks.
    void* waitForEvent(std::chrono::milliseconds bound, const std::function<bool(const void* event)>& match);
    // The reply to a request sent on this connection (the caller frees it),
    // waited for at most `bound`; null after it (the late reply is dropped),
    // for an error or a broken connection.
    void* waitForReply(unsigned int sequence, std::chrono::milliseconds bound);

private:
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
};

} // namespace Platform
