/*
 * Tracks who holds the clipboard open, who owns it and what is offered, as plain bookkeeping
 * without calls to a window system. A local owner goes through open, own, offer and close in that
 * order, while disown replaces the contents on behalf of another program. Both paths store through
 * keep, which holds the format list and the stored bytes in step.
 */
#include "platform/ClipboardState.h"

#include "platform/WinError.h"

#include <algorithm>

namespace Platform {

// Opening again from the same window succeeds but is not counted, so one close releases it.
// m_isOpen is kept apart from the window because a null window can hold the lock too.
bool ClipboardState::open(HWND window)
{
    if (m_isOpen && m_openWindow != window) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    m_openWindow = window;
    m_isOpen = true;
    return true;
}

bool ClipboardState::close()
{
    if (!m_isOpen) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    m_openWindow = nullptr;
    m_isOpen = false;
    return true;
}

// After an open with a null window the owner is null as well, and offer then refuses every format.
void ClipboardState::own()
{
    m_ownerWindow = m_openWindow;
    m_formats.clear();
    m_stored.clear();
}

void ClipboardState::disown(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> formats)
{
    m_ownerWindow = nullptr;
    m_formats.clear();
    m_stored.clear();
    // For a format listed twice the first entry wins, whereas a repeated offer replaces the
    // earlier bytes.
    for (auto& entry : formats)
        if (!isOffered(entry.first))
            keep(entry.first, std::optional<std::vector<uint8_t>>(std::move(entry.second)));
}

bool ClipboardState::offer(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes)
{
    // The test for 0 keeps format 0 from matching the idle state, in which nothing is being
    // rendered.
    const bool rendering = m_renderingFormat != 0 && m_renderingFormat == format;
    if (!m_isOpen && !rendering) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    // Rendering waives the match with the open window, since another window may hold the clipboard
    // open while the owner supplies the data. An owner must still exist.
    if (!m_ownerWindow || (!rendering && m_ownerWindow != m_openWindow) || format == 0) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    keep(format, std::move(bytes));
    return true;
}

bool ClipboardState::isOffered(uint32_t format) const
{
    return std::find(m_formats.begin(), m_formats.end(), format) != m_formats.end();
}

std::optional<std::vector<uint8_t>> ClipboardState::stored(uint32_t format) const
{
    if (auto bytes = shared(format))
        return *bytes;
    return std::nullopt;
}

std::shared_ptr<const std::vector<uint8_t>> ClipboardState::shared(uint32_t format) const
{
    for (const auto& entry : m_stored)
        if (entry.first == format)
            return entry.second;
    return nullptr;
}

// A repeated format keeps its first place: 13, 1, 13 leaves the list as 13, 1. Old bytes are
// dropped even when no new ones come, which turns the format back into one rendered on demand.
// Holders of the old shared pointer keep their data.
void ClipboardState::keep(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes)
{
    if (!isOffered(format))
        m_formats.push_back(format);
    m_stored.erase(std::remove_if(m_stored.begin(), m_stored.end(),
                                  [format](const auto& entry) { return entry.first == format; }),
                   m_stored.end());
    if (bytes)
        m_stored.emplace_back(format, std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)));
}

} // namespace Platform
