#include "plugins/IceHandOutTable.h"

#include <Ice/LocalException.h>

namespace KvrPlugin {

void IceHandOutTable::add(const Ice::ConnectionPtr& connection, const Ice::ObjectAdapterPtr& adapter,
                          const Ice::ObjectPtr& servant, const Ice::Identity& identity)
{
    adapter->add(servant, identity);
    if (!connection)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_servants[connection].emplace_back(adapter, identity);
}

void IceHandOutTable::removeConnection(const Ice::ConnectionPtr& connection)
{
    std::vector<std::pair<Ice::ObjectAdapterPtr, Ice::Identity>> servants;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_servants.find(connection);
        if (it == m_servants.end())
            return;
        servants.swap(it->second);
        m_servants.erase(it);
    }
    for (const auto& entry : servants) {
        try {
            entry.first->remove(entry.second);
        } catch (const Ice::LocalException&) {
            // Already gone, or the adapter is being destroyed.
        }
    }
}

std::size_t IceHandOutTable::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const auto& entry : m_servants)
        count += entry.second.size();
    return count;
}

} // namespace KvrPlugin
