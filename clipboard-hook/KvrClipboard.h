#pragma once
// The clipboard hook library's exports, bound by name at run time by the
// receiver's clipboard watcher. Each wraps the clipboard call of the same
// name on the process's clipboard backend; reading data runs on the
// library's own read thread. Boolean answers are 0 or non-zero.
#include "platform/GlobalMemory.h"
#include "platform/WinMessage.h"

#include <cstdint>

extern "C" {

// Starts the read thread; its handle, 0 when it cannot be started. A second
// call while it runs returns the same handle.
uintptr_t StartAPCThread();
// Ends the read thread and releases a caller still waiting for data.
int32_t StopAPCThread();
// A copy of a format's bytes, read on the read thread; the caller frees it
// with GlobalFree. Null when there is no read thread, the clipboard cannot be
// opened, the format is absent or the read gives up.
HGLOBAL QxsGetClipboardData(uint32_t format);

int32_t QxsAddClipboardFormatListener(HWND window);
int32_t QxsRemoveClipboardFormatListener(HWND window);
uint32_t QxsGetClipboardSequenceNumber();
int32_t QxsChangeClipboardChain(HWND remove, HWND next);
int32_t QxsCloseClipboard();
int32_t QxsEmptyClipboard();
uint32_t QxsEnumClipboardFormats(uint32_t format);
int32_t QxsGetClipboardFormatName(uint32_t format, char16_t* buffer, int32_t capacity);
HWND QxsGetClipboardOwner();
int32_t QxsOpenClipboard(HWND window);
uint32_t QxsRegisterClipboardFormat(const char16_t* name);
// The system owns the block once this succeeds.
HANDLE QxsSetClipboardData(uint32_t format, HANDLE data);
HWND QxsSetClipboardViewer(HWND window);

} // extern "C"
