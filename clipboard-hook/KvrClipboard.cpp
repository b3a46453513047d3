// The hook library's exports: the clipboard calls on the process's clipboard
// backend, and reads on the library's read thread. Nothing runs at load.
#include "KvrClipboard.h"

#include "ClipboardReadThread.h"

#include "platform/WinClipboardApi.h"

#include <chrono>

#define QX_EXPORT __attribute__((visibility("default")))

namespace {

// How long a caller waits for its read: above the read's own bounds (each
// wait for another owner ends after 5 s), so that a slow owner gives null
// from the read itself and only a read thread that hangs outright is left.
const auto kReadWait = std::chrono::seconds(30);

} // namespace

extern "C" {

QX_EXPORT uintptr_t StartAPCThread()
{
    return KvrClipboardHook::ClipboardReadThread::instance().start();
}

QX_EXPORT int32_t StopAPCThread()
{
    return KvrClipboardHook::ClipboardReadThread::instance().stop() ? 1 : 0;
}

QX_EXPORT HGLOBAL QxsGetClipboardData(uint32_t format)
{
    return KvrClipboardHook::ClipboardReadThread::instance().read(format, kReadWait);
}

QX_EXPORT int32_t QxsAddClipboardFormatListener(HWND window)
{
    return Platform::AddClipboardFormatListener(window) ? 1 : 0;
}

QX_EXPORT int32_t QxsRemoveClipboardFormatListener(HWND window)
{
    return Platform::RemoveClipboardFormatListener(window) ? 1 : 0;
}

QX_EXPORT uint32_t QxsGetClipboardSequenceNumber()
{
    return Platform::GetClipboardSequenceNumber();
}

QX_EXPORT int32_t QxsChangeClipboardChain(HWND remove, HWND next)
{
    return Platform::ChangeClipboardChain(remove, next) ? 1 : 0;
}

QX_EXPORT int32_t QxsCloseClipboard()
{
    return Platform::CloseClipboard() ? 1 : 0;
}

QX_EXPORT int32_t QxsEmptyClipboard()
{
    return Platform::EmptyClipboard() ? 1 : 0;
}

QX_EXPORT uint32_t QxsEnumClipboardFormats(uint32_t format)
{
    return Platform::EnumClipboardFormats(format);
}

QX_EXPORT int32_t QxsGetClipboardFormatName(uint32_t format, char16_t* buffer, int32_t capacity)
{
    return Platform::GetClipboardFormatNameW(format, buffer, capacity);
}

QX_EXPORT HWND QxsGetClipboardOwner()
{
    return Platform::GetClipboardOwner();
}

QX_EXPORT int32_t QxsOpenClipboard(HWND window)
{
    return Platform::OpenClipboard(window) ? 1 : 0;
}

QX_EXPORT uint32_t QxsRegisterClipboardFormat(const char16_t* name)
{
    return Platform::RegisterClipboardFormatW(name);
}

QX_EXPORT HANDLE QxsSetClipboardData(uint32_t format, HANDLE data)
{
    return Platform::SetClipboardData(format, data);
}

QX_EXPORT HWND QxsSetClipboardViewer(HWND window)
{
    return Platform::SetClipboardViewer(window);
}

} // extern "C"
