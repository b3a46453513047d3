/*
 * Splits the clipboard calls in two: the open lock, changes, ownership and listeners go straight
 * to the XClipboard, while the format list and the data are read through the reader under
 * m_readerMutex.
 */
#include "platform/XClipboardBackend.h"

namespace Platform {

XClipboardBackend::XClipboardBackend(XClipboard& clipboard, std::string displayName,
                                     std::chrono::milliseconds readBound)
    : m_clipboard(clipboard), m_reader(clipboard, std::move(displayName), readBound)
{
}

bool XClipboardBackend::open(HWND window)
{
    return m_clipboard.open(window);
}

bool XClipboardBackend::close()
{
    return m_clipboard.close();
}

bool XClipboardBackend::empty()
{
    return m_clipboard.empty();
}

bool XClipboardBackend::setData(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes)
{
    return m_clipboard.setData(format, std::move(bytes));
}

std::vector<uint32_t> XClipboardBackend::formats()
{
    std::lock_guard<std::mutex> lock(m_readerMutex);
    return m_reader.formats();
}

std::optional<std::vector<uint8_t>> XClipboardBackend::data(uint32_t format)
{
    // Held for the whole read, since the reader keeps one connection and one property for its
    // answers: a second read in between would delete or mix up the first one's data.
    std::lock_guard<std::mutex> lock(m_readerMutex);
    return m_reader.data(format);
}

HWND XClipboardBackend::owner()
{
    return m_clipboard.owner();
}

uint32_t XClipboardBackend::sequenceNumber()
{
    return m_clipboard.sequenceNumber();
}

bool XClipboardBackend::addListener(HWND window)
{
    return m_clipboard.addListener(window);
}

bool XClipboardBackend::removeListener(HWND window)
{
    return m_clipboard.removeListener(window);
}

} // namespace Platform
