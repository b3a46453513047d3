#pragma once
// Raw mouse input records and the store that hands them to WM_INPUT
// handlers. The source of raw motion (XInput2 raw events on the root window)
// puts each record in a ring and posts WM_INPUT with the record's handle as
// lParam; GetRawInputData reads it back. A handle whose record has been
// overwritten has expired and reads as an error.
#include "platform/WinMessage.h"

#include <array>
#include <cstdint>
#include <mutex>

enum : uint32_t {
    RID_INPUT = 0x10000003,
    RIM_TYPEMOUSE = 0,
    RIM_TYPEKEYBOARD = 1,
    MOUSE_MOVE_RELATIVE = 0,
    MOUSE_MOVE_ABSOLUTE = 1,
};

struct RAWINPUTHEADER
{
    uint32_t dwType = RIM_TYPEMOUSE;
    uint32_t dwSize = 0;
    uint32_t hDevice = 0;
    uint32_t wParam = 0;
};

struct RAWMOUSE
{
    uint16_t usFlags = 0;
    uint16_t reserved = 0;
    uint32_t ulButtons = 0;
    uint32_t ulRawButtons = 0;
    int32_t lLastX = 0;
    int32_t lLastY = 0;
    uint32_t ulExtraInformation = 0;
};

struct RAWINPUT
{
    RAWINPUTHEADER header;
    RAWMOUSE mouse;
};

static_assert(sizeof(RAWINPUTHEADER) == 16, "raw input header is 16 bytes");
static_assert(sizeof(RAWINPUT) == 40, "raw mouse record is 40 bytes");

class RawInputStore
{
public:
    static RawInputStore& instance();

    // Stores a copy of the record (the reported size is dwSize, or the record's
    // own size when 0) and returns its handle for WM_INPUT's lParam.
    LPARAM put(const RAWINPUT& record);
    // GetRawInputData: without data, writes the size and returns 0; with
    // data, copies at most *size bytes and returns the count. (uint32_t)-1
    // for an unknown or expired handle, another command or a short buffer.
    uint32_t read(LPARAM handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize);

private:
    static constexpr std::size_t capacity = 256;
    struct Slot
    {
        uint64_t handle = 0;
        uint32_t size = 0;
        std::array<unsigned char, 64> bytes{};
    };
    std::mutex m_mutex;
    std::array<Slot, capacity> m_slots;
    uint64_t m_next = 1;
};

inline uint32_t GetRawInputData(LPARAM handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize)
{
    return RawInputStore::instance().read(handle, command, data, size, headerSize);
}
