#include "platform/ModelClipboard.h"

#include "platform/WinError.h"
#include "platform/WinWindowApi.h"

#include <algorithm>
#include <chrono>

namespace Platform {

bool ModelClipboard::open(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heldByOther || (m_isOpen && m_openWindow != window)) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    m_isOpen = true;
    m_openWindow = window;
    return true;
}

bool ModelClipboard::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isOpen) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    m_isOpen = false;
    m_openWindow = nullptr;
    return true;
}

bool ModelClipboard::empty()
{
    std::vector<HWND> notify;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_isOpen) {
            setLastError(kErrorClipboardNotOpen);
            return false;
        }
        m_ownerWindow = m_openWindow;
        m_formats.clear();
        m_stored.clear();
        announceLocked(&notify);
    }
    post(notify);
    return true;
}

bool ModelClipboard::setData(uint32_t format, std::optional<std::vector<uint8_t>> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While a format is rendered on demand, its data is handed over
    // without opening the clipboard.
    const bool rendering = m_renderingFormat != 0 && m_renderingFormat == format;
    if (!m_isOpen && !rendering) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    if (!m_ownerWindow || (!rendering && m_ownerWindow != m_openWindow) || format == 0) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    if (std::find(m_formats.begin(), m_formats.end(), format) == m_formats.end())
        m_formats.push_back(format);
    m_stored.erase(std::remove_if(m_stored.begin(), m_stored.end(),
                                  [format](const auto& entry) { return entry.first == format; }),
                   m_stored.end());
    if (bytes)
        m_stored.emplace_back(format, std::move(*bytes));
    return true;
}

std::vector<uint32_t> ModelClipboard::formats()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_formats;
}

std::optional<std::vector<uint8_t>> ModelClipboard::data(uint32_t format)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stalled) {
        ++m_stalledReads;
        m_stallChanged.notify_all();
        m_stallChanged.wait(lock, [this] { return !m_stalled; });
    }
    for (const auto& entry : m_stored)
        if (entry.first == format)
            return entry.second;
    return std::nullopt;
}

HWND ModelClipboard::owner()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ownerWindow;
}

uint32_t ModelClipboard::sequenceNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence;
}

bool ModelClipboard::addListener(HWND window)
{
    if (!IsWindow(window)) {
        setLastError(kErrorInvalidWindowHandle);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_listeners.begin(), m_listeners.end(), window) == m_listeners.end())
        m_listeners.push_back(window);
    return true;
}

bool ModelClipboard::removeListener(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), window);
    if (it == m_listeners.end()) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    m_listeners.erase(it);
    return true;
}

bool ModelClipboard::copyByOtherProgram(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> formats)
{
    std::vector<HWND> notify;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_isOpen)
            return false;
        m_ownerWindow = nullptr;
        m_formats.clear();
        m_stored.clear();
        for (auto& entry : formats) {
            if (std::find(m_formats.begin(), m_formats.end(), entry.first) != m_formats.end())
                continue;
            m_formats.push_back(entry.first);
            m_stored.push_back(std::move(entry));
        }
        announceLocked(&notify);
    }
    post(notify);
    return true;
}

std::optional<std::vector<uint8_t>> ModelClipboard::pasteByOtherProgram(uint32_t format)
{
    // One render at a time, as one pasting program holds the clipboard.
    std::lock_guard<std::mutex> render(m_renderMutex);
    HWND owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_formats.begin(), m_formats.end(), format) == m_formats.end())
            return std::nullopt;
        for (const auto& entry : m_stored)
            if (entry.first == format)
                return entry.second;
        if (!m_ownerWindow)
            return std::nullopt;
        owner = m_ownerWindow;
        m_renderingFormat = format;
        ++m_renderRequests;
    }
    SendMessageW(owner, WM_RENDERFORMAT, format, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderingFormat = 0;
    for (const auto& entry : m_stored)
        if (entry.first == format)
            return entry.second;
    return std::nullopt;
}

int ModelClipboard::renderRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_renderRequests;
}

void ModelClipboard::holdOpenByOtherProgram(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldByOther = hold;
}

void ModelClipboard::stallReads(bool stall)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalled = stall;
    if (stall)
        m_stalledReads = 0;
    m_stallChanged.notify_all();
}

bool ModelClipboard::waitForStalledReads(int count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_stallChanged.wait_for(lock, std::chrono::seconds(30), [&] { return m_stalledReads >= count; });
}

void ModelClipboard::announceLocked(std::vector<HWND>* notify)
{
    ++m_sequence;
    *notify = m_listeners;
}

void ModelClipboard::post(const std::vector<HWND>& listeners)
{
    for (HWND listener : listeners) {
        if (!PostMessageW(listener, WM_CLIPBOARDUPDATE, 0, 0)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
        }
    }
}

} // namespace Platform
