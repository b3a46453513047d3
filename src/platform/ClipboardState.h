#pragma once
// The clipboard calls' own rules, the same on every backend: the open lock
// held by one window, the owner window that emptied the clipboard, the
// formats offered since then in their first order, the bytes stored for
// them, and the format being rendered on demand (whose data may be handed
// over without opening). It takes no lock: its holder guards it.
#include "platform/WinMessage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Platform {

class ClipboardState
{
public:
    // OpenClipboard: kErrorAccessDenied while another window holds it.
    bool open(HWND window);
    // CloseClipboard: kErrorClipboardNotOpen when it is not open.
    bool close();
    bool isOpen() const { return m_isOpen; }
    HWND openWindow() const { return m_openWindow; }

    // Empty done: the window that holds it open owns the clipboard, with no
    // format offered yet.
    void own();
    // Another program owns the clipboard now, with these formats and bytes
    // (none: nothing is known of it).
    void disown(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> formats = {});
    HWND owner() const { return m_ownerWindow; }

    // SetClipboardData by the owner while it holds the clipboard open, or
    // for the format being rendered: no bytes offer the format for
    // rendering on demand. The bytes are taken only when it succeeds; a
    // refused offer leaves them with the caller.
    bool offer(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes);
    const std::vector<uint32_t>& formats() const { return m_formats; }
    bool isOffered(uint32_t format) const;
    // A copy of the bytes stored for a format.
    std::optional<std::vector<uint8_t>> stored(uint32_t format) const;
    // The bytes stored for a format, shared and never changed (a later
    // offer stores new ones); null when none are stored.
    std::shared_ptr<const std::vector<uint8_t>> shared(uint32_t format) const;

    // The format rendered on demand now; 0 when none.
    void setRendering(uint32_t format) { m_renderingFormat = format; }

private:
    void keep(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes);

    bool m_isOpen = false;
    HWND m_openWindow = nullptr;
    HWND m_ownerWindow = nullptr;
    std::vector<uint32_t> m_formats;
    std::vector<std::pair<uint32_t, std::shared_ptr<const std::vector<uint8_t>>>> m_stored;
    uint32_t m_renderingFormat = 0;
};

} // namespace Platform
