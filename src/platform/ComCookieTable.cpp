/*
 * Keeps referenced objects in registration order, each under a class id and a unique cookie. Every
 * public method takes the one mutex, which is not re-entrant, so lookups share findLocked, which
 * expects the lock to be held already. An entry stays until its cookie is removed, even when
 * inactive or taken.
 */
#include "platform/ComCookieTable.h"

#include <algorithm>

namespace Platform {

DWORD ComCookieTable::add(const CLSID& clsid, IUnknown* object, bool active, bool singleUse)
{
    ComPtr<IUnknown> held(object);
    std::lock_guard<std::mutex> lock(m_lock);
    for (;;) {
        // Cookies count up and wrap: after 0xFFFFFFFF comes 0, which is skipped, then 1, or 2 if
        // an old entry still holds 1.
        if (++m_lastCookie == 0)
            continue;
        const DWORD cookie = m_lastCookie;
        if (std::none_of(m_entries.begin(), m_entries.end(),
                         [cookie](const Entry& e) { return e.cookie == cookie; }))
            break;
    }
    m_entries.push_back(Entry{m_lastCookie, clsid, std::move(held), active, singleUse, false});
    return m_lastCookie;
}

bool ComCookieTable::remove(DWORD cookie)
{
    ComPtr<IUnknown> released; // given back after the lock
    // Declared after released and so destroyed first: the mutex is open again when the reference
    // goes, and an object that calls the table while being destroyed does not deadlock.
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [cookie](const Entry& e) { return e.cookie == cookie; });
    if (found == m_entries.end())
        return false;
    released = std::move(found->object);
    m_entries.erase(found);
    return true;
}

void ComCookieTable::activateAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Entry& entry : m_entries)
        entry.active = !entry.taken;
}

void ComCookieTable::deactivateAll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Entry& entry : m_entries)
        entry.active = false;
}

ComPtr<IUnknown> ComCookieTable::find(const CLSID& clsid)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return findLocked(clsid, false);
}

ComPtr<IUnknown> ComCookieTable::take(const CLSID& clsid)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return findLocked(clsid, true);
}

ComPtr<IUnknown> ComCookieTable::findLocked(const CLSID& clsid, bool take)
{
    // Searches from the back because add appends, so the newest active entry wins; if that one is
    // suspended, the next older active one serves.
    const auto found = std::find_if(m_entries.rbegin(), m_entries.rend(),
                                    [&clsid](const Entry& e) { return e.active && e.clsid == clsid; });
    if (found == m_entries.rend())
        return ComPtr<IUnknown>();
    if (take && found->singleUse) {
        // The taken mark outlasts the inactive state: without it activateAll would bring the entry
        // back.
        found->taken = true;
        found->active = false;
    }
    return found->object;
}

size_t ComCookieTable::size()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.size();
}

} // namespace Platform
