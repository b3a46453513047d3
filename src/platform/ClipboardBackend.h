#pragma once
// What the clipboard calls act on: the X CLIPBOARD selection in the program,
// a model in tests. One backend per process, chosen before the first
// clipboard call; install() after that first use is refused.
#include "platform/WinMessage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Platform {

class ClipboardBackend
{
public:
    virtual ~ClipboardBackend() = default;

    // The process's backend: the installed one, else the X backend on the
    // display DISPLAY names (made on first use; it connects on first need).
    static std::shared_ptr<ClipboardBackend> current();
    // Makes `backend` the process's backend; false once current() has been
    // called.
    static bool install(std::shared_ptr<ClipboardBackend> backend);

    // OpenClipboard for a window (none: no owner window); fails with
    // kErrorAccessDenied while another window holds the clipboard open.
    virtual bool open(HWND window) = 0;
    // CloseClipboard: kErrorClipboardNotOpen when it is not open.
    virtual bool close() = 0;
    // EmptyClipboard: the window that holds it open becomes the owner, and
    // the offered formats are forgotten.
    virtual bool empty() = 0;
    // SetClipboardData: no bytes offer the format for rendering on demand
    // (WM_RENDERFORMAT to the owner window when someone asks for it). The
    // bytes are taken only when it succeeds.
    virtual bool setData(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes) = 0;
    // The formats on the clipboard, in the owner's order.
    virtual std::vector<uint32_t> formats() = 0;
    // A format's bytes as the clipboard holds it; none when absent, refused
    // or not given in time. Runs on the calling thread.
    virtual std::optional<std::vector<uint8_t>> data(uint32_t format) = 0;
    // GetClipboardOwner: the window that emptied the clipboard while this
    // process owns it; none otherwise.
    virtual HWND owner() = 0;
    // GetClipboardSequenceNumber.
    virtual uint32_t sequenceNumber() = 0;
    // AddClipboardFormatListener / RemoveClipboardFormatListener: the window
    // gets WM_CLIPBOARDUPDATE after every change made by another owner.
    virtual bool addListener(HWND window) = 0;
    virtual bool removeListener(HWND window) = 0;
};

} // namespace Platform
