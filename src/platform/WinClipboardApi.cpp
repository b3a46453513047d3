#include "platform/WinClipboardApi.h"

#include "platform/ClipboardBackend.h"
#include "platform/ClipboardFormats.h"
#include "platform/WinError.h"
#include "platform/WinWindowApi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform {
namespace {

// What the calls keep between them while the clipboard is open.
struct OpenState
{
    std::mutex mutex;
    bool open = false;
    // The formats of the last walk that began at 0.
    std::vector<uint32_t> walked;
    // Blocks handed out by GetClipboardData, freed at CloseClipboard.
    std::vector<HGLOBAL> handedOut;
};

OpenState& openState()
{
    // Never destroyed: clipboard threads may still run during static destruction.
    static OpenState* const state = new OpenState();
    return *state;
}

bool isOpen()
{
    OpenState& state = openState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.open;
}

} // namespace

bool OpenClipboard(HWND window)
{
    if (!ClipboardBackend::current()->open(window))
        return false;
    OpenState& state = openState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.open = true;
    return true;
}

bool CloseClipboard()
{
    if (!ClipboardBackend::current()->close())
        return false;
    std::vector<HGLOBAL> blocks;
    {
        OpenState& state = openState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.open = false;
        state.walked.clear();
        blocks.swap(state.handedOut);
    }
    for (HGLOBAL block : blocks)
        GlobalFree(block);
    return true;
}

bool EmptyClipboard()
{
    return ClipboardBackend::current()->empty();
}

uint32_t EnumClipboardFormats(uint32_t format)
{
    if (!isOpen()) {
        setLastError(kErrorClipboardNotOpen);
        return 0;
    }
    std::vector<uint32_t> formats;
    OpenState& state = openState();
    if (format == 0) {
        formats = ClipboardBackend::current()->formats();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.walked = formats;
    } else {
        std::lock_guard<std::mutex> lock(state.mutex);
        formats = state.walked;
    }
    setLastError(kErrorSuccess);
    if (format == 0)
        return formats.empty() ? 0 : formats.front();
    auto it = std::find(formats.begin(), formats.end(), format);
    if (it == formats.end() || ++it == formats.end())
        return 0;
    return *it;
}

int32_t GetClipboardFormatNameW(uint32_t format, char16_t* buffer, int32_t capacity)
{
    if (!buffer || capacity <= 0) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    const auto name = ClipboardFormats::instance().name(format);
    if (!name) {
        buffer[0] = 0;
        return 0;
    }
    const size_t length = std::min(name->size(), static_cast<size_t>(capacity) - 1);
    std::memcpy(buffer, name->data(), length * sizeof(char16_t));
    buffer[length] = 0;
    return static_cast<int32_t>(length);
}

uint32_t RegisterClipboardFormatW(const char16_t* name)
{
    if (!name) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    std::u16string text;
    for (const char16_t* unit = name; *unit && text.size() <= ClipboardFormats::kMaxNameLength; ++unit)
        text.push_back(*unit);
    return ClipboardFormats::instance().registerFormat(text);
}

HWND GetClipboardOwner()
{
    return ClipboardBackend::current()->owner();
}

HANDLE SetClipboardData(uint32_t format, HANDLE data)
{
    if (!data) {
        if (!ClipboardBackend::current()->setData(format, std::nullopt))
            return nullptr;
        setLastError(kErrorSuccess);
        return nullptr;
    }
    // The bytes move from the block to the clipboard; a refusal puts them back.
    std::optional<std::vector<uint8_t>> bytes(std::in_place);
    if (!GlobalExchangeBytes(data, *bytes))
        return nullptr;
    if (!ClipboardBackend::current()->setData(format, std::move(bytes))) {
        GlobalExchangeBytes(data, *bytes);
        return nullptr;
    }
    // The system owns the block now; its bytes are kept by the backend.
    GlobalFree(data);
    return data;
}

HANDLE GetClipboardDataForCaller(uint32_t format)
{
    if (!isOpen()) {
        setLastError(kErrorClipboardNotOpen);
        return nullptr;
    }
    auto bytes = ClipboardBackend::current()->data(format);
    if (!bytes) {
        setLastError(kErrorInvalidData);
        return nullptr;
    }
    return GlobalAllocFrom(std::move(*bytes));
}

HANDLE GetClipboardData(uint32_t format)
{
    HGLOBAL block = GetClipboardDataForCaller(format);
    if (!block)
        return nullptr;
    OpenState& state = openState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.handedOut.push_back(block);
    return block;
}

HWND SetClipboardViewer(HWND window)
{
    // Watching begins before the window is told of the clipboard's state:
    // a change made between the two is heard of, not lost.
    if (!AddClipboardFormatListener(window))
        return nullptr;
    SendMessageW(window, WM_DRAWCLIPBOARD, 0, 0);
    setLastError(kErrorSuccess);
    return nullptr;
}

bool ChangeClipboardChain(HWND, HWND)
{
    // No viewer is ever next in the chain: nothing to pass on.
    setLastError(kErrorSuccess);
    return false;
}

bool AddClipboardFormatListener(HWND window)
{
    return ClipboardBackend::current()->addListener(window);
}

bool RemoveClipboardFormatListener(HWND window)
{
    return ClipboardBackend::current()->removeListener(window);
}

uint32_t GetClipboardSequenceNumber()
{
    return ClipboardBackend::current()->sequenceNumber();
}

} // namespace Platform
