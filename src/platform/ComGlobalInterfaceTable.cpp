/*
 * Keeps interface pointers under cookies so that any thread can fetch them again. Registering
 * stores one reference, fetching asks the stored object for the wanted interface, and revoking
 * gives the stored reference back. One mutex guards the map and the cookie counter, but the stored
 * objects' QueryInterface runs outside it.
 */
#include "platform/ComGlobalInterfaceTable.h"

#include "platform/ComFaultInjection.h"
#include "platform/ComPtr.h"

#include <map>
#include <mutex>

namespace {

class GlobalInterfaceTable final : public IGlobalInterfaceTable
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (riid != IID_IUnknown && riid != IID_IGlobalInterfaceTable) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IGlobalInterfaceTable*>(this);
        // No reference is counted here: the table is never deleted, so AddRef and Release return
        // fixed numbers and an unbalanced call changes nothing.
        return S_OK;
    }
    // The table lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override
    {
        if (!object || !cookie)
            return E_INVALIDARG;
        const HRESULT injected =
            Platform::ComFaultInjection::check(Platform::ComOperation::RegisterInterfaceInGlobal);
        if (FAILED(injected))
            return injected;
        Platform::ComPtr<IUnknown> held(object);
        std::lock_guard<std::mutex> lock(m_lock);
        // Steps past 0, which the counter reaches after 0xFFFFFFFF, and past cookies still in the
        // map, so a long-lived entry is never overwritten.
        do
            ++m_lastCookie;
        while (m_lastCookie == 0 || m_entries.count(m_lastCookie) != 0);
        m_entries.emplace(m_lastCookie, Entry{std::move(held), riid});
        *cookie = m_lastCookie;
        return S_OK;
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override
    {
        Platform::ComPtr<IUnknown> released; // given back after the lock
        // Declared after released, so the mutex is unlocked before the reference goes and a
        // destructor may call back into the table.
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_entries.find(cookie);
        if (found == m_entries.end())
            return E_INVALIDARG;
        released = std::move(found->second.object);
        m_entries.erase(found);
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        Platform::ComPtr<IUnknown> kept;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const auto found = m_entries.find(cookie);
            if (found == m_entries.end())
                return E_INVALIDARG;
            // The copy holds its own reference, so the object survives a revoke on another thread
            // between the unlock and the query.
            kept = found->second.object;
        }
        // Runs unlocked, since the object's code may itself use this table and the mutex is not
        // re-entrant.
        const HRESULT result = kept->QueryInterface(riid, object);
        if (FAILED(result))
            *object = nullptr;
        return result;
    }

    size_t size()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entries.size();
    }

private:
    struct Entry
    {
        Platform::ComPtr<IUnknown> object;
        IID iid;
    };

    std::mutex m_lock;
    std::map<DWORD, Entry> m_entries;
    DWORD m_lastCookie = 0;
};

GlobalInterfaceTable& theTable()
{
    // Allocated and never deleted, so pointers still held by other static objects at process exit
    // stay valid.
    static GlobalInterfaceTable* table = new GlobalInterfaceTable(); // lives as long as the process
    return *table;
}

} // namespace

namespace Platform {

IGlobalInterfaceTable* ComGlobalInterfaceTable::create()
{
    // Only the fact of a failure gets through, not its code: CoCreateInstance reports the null as
    // E_FAIL.
    if (FAILED(ComFaultInjection::check(ComOperation::CreateGlobalInterfaceTable)))
        return nullptr;
    return &theTable();
}

size_t ComGlobalInterfaceTable::entryCount()
{
    return theTable().size();
}

} // namespace Platform
