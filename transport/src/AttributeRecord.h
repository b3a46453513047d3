// The create, copy and free operations of an attribute type whose record is a
// plain structure held in the memory pool (see keloApuAttributeDescriptor_t).
#pragma once

#include "Mempool.h"

#include <cstring>

// A zero-filled record.
template <typename T> void* kelo_attributeRecordCreate()
{
    return kelo_memAlloc(sizeof(T), 1);
}

template <typename T> void* kelo_attributeRecordCopy(const void* record)
{
    void* copy = kelo_memAlloc(sizeof(T), 0);
    if (copy != nullptr) {
        std::memcpy(copy, record, sizeof(T));
    }
    return copy;
}

inline void kelo_attributeRecordFree(void* record)
{
    kelo_memFree(record);
}
