#pragma once
// Objects held under a class id and found again by it, each entry named by a
// cookie: the store behind the class table and the running-object table.
// Entries may be inactive (not found) until activated. Safe from any thread;
// references are given back outside the table's lock.
#include "platform/ComPtr.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace Platform {

class ComCookieTable
{
public:
    // Keeps a reference to object; the entry's cookie, never 0 and not held
    // by another entry.
    DWORD add(const CLSID& clsid, IUnknown* object, bool active);
    // False for a cookie that names no entry.
    bool remove(DWORD cookie);
    void activateAll();
    // The latest active entry's object under clsid, or null.
    ComPtr<IUnknown> find(const CLSID& clsid);
    size_t size();

private:
    struct Entry
    {
        DWORD cookie;
        CLSID clsid;
        ComPtr<IUnknown> object;
        bool active;
    };

    std::mutex m_lock;
    std::vector<Entry> m_entries;
    DWORD m_lastCookie = 0;
};

} // namespace Platform
