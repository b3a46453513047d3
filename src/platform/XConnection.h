#pragma once
// One xcb connection of the clipboard with an unmapped, input-only window of
// its own that reports its property changes.
#include <cstdint>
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

private:
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
};

} // namespace Platform
