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
    // by another entry. A single-use entry is found once by take().
    DWORD add(const CLSID& clsid, IUnknown* object, bool active, bool singleUse = false);
    // False for a cookie that names no entry.
    bool remove(DWORD cookie);
    // Single-use entries already taken stay inactive.
    void activateAll();
    void deactivateAll();
    // The latest active entry's object under clsid, or null.
    ComPtr<IUnknown> find(const CLSID& clsid);
    // As find; a single-use entry found is taken: never found again.
    ComPtr<IUnknown> take(const CLSID& clsid);
    size_t size();

private:
    struct Entry
    {
        DWORD cookie;
        CLSID clsid;
        ComPtr<IUnknown> object;
        bool active;
        bool singleUse;
        bool taken;
    };

    ComPtr<IUnknown> findLocked(const CLSID& clsid, bool take);

    std::mutex m_lock;
    std::vector<Entry> m_entries;
    DWORD m_lastCookie = 0;
};

} // namespace Platform
