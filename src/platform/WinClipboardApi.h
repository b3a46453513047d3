#pragma once
// The clipboard calls under their Windows names, on the process's clipboard
// backend (ClipboardBackend::current()). Failures set the thread's last error
// (Platform::getLastError) to the Windows code.
//
// Data crosses in global memory blocks (GlobalMemory.h). A block handed to
// SetClipboardData belongs to the system once the call succeeds (it is freed
// there: the caller must not use it again). A block from GetClipboardData
// belongs to the clipboard and is freed at the next CloseClipboard: copy what
// is needed before closing.
//
// The viewer chain has one link: SetClipboardViewer gives no next window.
// Joining it sends the window WM_DRAWCLIPBOARD at once, as the chain does,
// so the window reads what the clipboard holds when it starts to watch;
// later changes arrive as WM_CLIPBOARDUPDATE (X has one kind of notice, so a
// viewer hears of them as a format listener does).
#include "platform/GlobalMemory.h"
#include "platform/WinMessage.h"

#include <cstdint>

namespace Platform {

bool OpenClipboard(HWND window);
// Frees the blocks GetClipboardData handed out while it was open.
bool CloseClipboard();
bool EmptyClipboard();
// The format after `format` in the owner's order (0: the first); 0 at the
// end (last error kErrorSuccess) or when the clipboard is not open.
uint32_t EnumClipboardFormats(uint32_t format);
// Copies a registered format's name, cut to capacity - 1 code units and
// ended by a NUL; the number of code units copied, 0 for a standard format.
int32_t GetClipboardFormatNameW(uint32_t format, char16_t* buffer, int32_t capacity);
uint32_t RegisterClipboardFormatW(const char16_t* name);
HWND GetClipboardOwner();
// With a block: stores its bytes (taken from the block, not copied); the
// system then owns (and frees) the block and the handle comes back. A call
// that fails leaves the block and its bytes with the caller. Without a
// block: offers the format for rendering on demand and answers null (last
// error kErrorSuccess).
HANDLE SetClipboardData(uint32_t format, HANDLE data);
// The format's bytes in a block of the clipboard (see above); null when the
// clipboard is not open or the format cannot be had.
HANDLE GetClipboardData(uint32_t format);
// As GetClipboardData, but the block is the caller's, to free with
// GlobalFree: it is not freed at CloseClipboard. Its bytes are this
// process's own copy, read while the clipboard was open.
HANDLE GetClipboardDataForCaller(uint32_t format);
HWND SetClipboardViewer(HWND window);
bool ChangeClipboardChain(HWND remove, HWND next);
bool AddClipboardFormatListener(HWND window);
bool RemoveClipboardFormatListener(HWND window);
uint32_t GetClipboardSequenceNumber();

} // namespace Platform
