/*
 * Keeps the latest raw input records in a fixed ring, so that an LPARAM can stand for a record.
 * put numbers the records and picks slot handle % capacity, overwriting what was there; read
 * compares the number before copying, and both hold the same mutex.
 */
#include "platform/RawInput.h"

#include <algorithm>
#include <cstring>

RawInputStore& RawInputStore::instance()
{
    static RawInputStore store;
    return store;
}

LPARAM RawInputStore::put(const RAWINPUT& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t handle = m_next++;
    Slot& slot = m_slots[handle % capacity];
    slot.handle = handle;
    // A record that states no size counts as sizeof record; a larger claim is cut to the slot,
    // which bounds the copy in read.
    slot.size = record.header.dwSize != 0 ? std::min<uint32_t>(record.header.dwSize, sizeof slot.bytes)
                                          : static_cast<uint32_t>(sizeof record);
    slot.bytes.fill(0);
    std::memcpy(slot.bytes.data(), &record, sizeof record);
    return static_cast<LPARAM>(handle);
}

uint32_t RawInputStore::read(LPARAM handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize)
{
    const uint32_t error = static_cast<uint32_t>(-1);
    if (command != RID_INPUT || headerSize != sizeof(RAWINPUTHEADER) || !size || handle <= 0)
        return error;
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t wanted = static_cast<uint64_t>(handle);
    const Slot& slot = m_slots[wanted % capacity];
    // A newer record has since taken this slot, so the handle no longer has any data.
    if (slot.handle != wanted)
        return error;
    if (!data) {
        *size = slot.size;
        return 0;
    }
    if (*size < slot.size)
        return error;
    std::memcpy(data, slot.bytes.data(), slot.size);
    return slot.size;
}
