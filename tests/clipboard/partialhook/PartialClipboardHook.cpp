// A clipboard hook library that lacks one export
// (QxsGetClipboardSequenceNumber): a local end that binds it must stay inert.
// None of these is ever called.
#include "clipboard-hook/KvrClipboard.h"

// Gives a loader plain C symbols to look up by name, each a stub that ignores its arguments and
// returns zero or null. C linkage keeps the names unmangled, and default visibility keeps them
// exported even when the library is built with hidden symbols. The stubs share no state and need
// no call order.
#define QX_PARTIAL_HOOK_EXPORT extern "C" __attribute__((visibility("default")))

QX_PARTIAL_HOOK_EXPORT uintptr_t StartAPCThread()
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT int32_t StopAPCThread()
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT HGLOBAL QxsGetClipboardData(uint32_t)
{
    return nullptr;
}
QX_PARTIAL_HOOK_EXPORT int32_t QxsAddClipboardFormatListener(HWND)
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT int32_t QxsRemoveClipboardFormatListener(HWND)
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT int32_t QxsChangeClipboardChain(HWND, HWND)
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT int32_t QxsCloseClipboard()
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT int32_t QxsEmptyClipboard()
{
    return 0;
}
// Zero is also what ends an enumeration in the Win32 call of this shape, so a loop over the
// formats would stop at once.
QX_PARTIAL_HOOK_EXPORT uint32_t QxsEnumClipboardFormats(uint32_t)
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT int32_t QxsGetClipboardFormatName(uint32_t, char16_t*, int32_t)
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT HWND QxsGetClipboardOwner()
{
    return nullptr;
}
QX_PARTIAL_HOOK_EXPORT int32_t QxsOpenClipboard(HWND)
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT uint32_t QxsRegisterClipboardFormat(const char16_t*)
{
    return 0;
}
QX_PARTIAL_HOOK_EXPORT HANDLE QxsSetClipboardData(uint32_t, HANDLE)
{
    return nullptr;
}
QX_PARTIAL_HOOK_EXPORT HWND QxsSetClipboardViewer(HWND)
{
    return nullptr;
}
