/*
 * Passes each dispatched call to the owner together with its connection, which the owner uses to
 * tell its client from other peers.
 */
#include "clipboard/ClipboardProxyIceImpl.h"

namespace KvrClipboard {

ClipboardProxyIceImpl::ClipboardProxyIceImpl(const ClipboardProxyIntfPtr& owner) : m_owner(owner) {}

// Returns a counted handle, so the owner outlives the call even if detach() runs meanwhile, and
// the mutex is not held during the call itself.
ClipboardProxyIntfPtr ClipboardProxyIceImpl::owner()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_owner;
}

void ClipboardProxyIceImpl::detach()
{
    // Declared outside the locked block so that the handle is released after the mutex: the
    // release may run the owner's destructor. A second detach() swaps null and does nothing.
    ClipboardProxyIntfPtr released;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        released.swap(m_owner);
    }
}

void ClipboardProxyIceImpl::update(const Ice::StringSeq& types, const Ice::Current& current)
{
    if (ClipboardProxyIntfPtr target = owner())
        target->doUpdate(types, current.con);
}

void ClipboardProxyIceImpl::setData(const ClipboardData& data, const Ice::Current& current)
{
    if (ClipboardProxyIntfPtr target = owner())
        target->doSetData(data, current.con);
}

void ClipboardProxyIceImpl::render(const std::string& type, const Ice::Current& current)
{
    if (ClipboardProxyIntfPtr target = owner())
        target->doRender(type, current.con);
}

void ClipboardProxyIceImpl::setFilter(const std::string& filter, const Ice::Current& current)
{
    if (ClipboardProxyIntfPtr target = owner())
        target->doSetFilter(filter, current.con);
}

void ClipboardProxyIceImpl::registerClient(const Ice::Identity& client, const Ice::Current& current)
{
    if (ClipboardProxyIntfPtr target = owner())
        target->doRegisterClient(client, current.con);
}

} // namespace KvrClipboard
