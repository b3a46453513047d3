#include "plugins/IceHandOutTable.h"

#include "core/Log.h"

#include <Ice/LocalException.h>

#include <boost/weak_ptr.hpp>

#include <exception>

namespace KvrPlugin {

namespace {

// The one close callback of a watched connection; the table may be gone
// by the time the connection closes.
class TableCloseCallback : public Ice::CloseCallback
{
public:
    explicit TableCloseCallback(boost::weak_ptr<IceHandOutTable> table) : m_table(std::move(table)) {}
    void closed(const Ice::ConnectionPtr& connection) override
    {
        if (const boost::shared_ptr<IceHandOutTable> table = m_table.lock())
            table->removeConnection(connection);
    }

private:
    boost::weak_ptr<IceHandOutTable> m_table;
};

} // namespace

bool IceHandOutTable::record(const Ice::ConnectionPtr& connection, const std::function<void(Entry&)>& change)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(connection);
        first = it == m_connections.end();
        if (first)
            it = m_connections.emplace(connection, Entry()).first;
        else if (it->second.closing)
            return false;
        change(it->second);
    }
    if (first)
        connection->setCloseCallback(new TableCloseCallback(shared_from_this()));
    return true;
}

void IceHandOutTable::add(const Ice::ConnectionPtr& connection, const Ice::ObjectAdapterPtr& adapter,
                          const Ice::ObjectPtr& servant, const Ice::Identity& identity)
{
    adapter->add(servant, identity);
    if (!connection)
        return;
    if (!record(connection, [&](Entry& entry) { entry.servants.emplace_back(adapter, identity); })) {
        // Its connection is closing: nobody can reach it any more.
        try {
            adapter->remove(identity);
        } catch (const Ice::LocalException&) {
        }
    }
}

void IceHandOutTable::watch(const Ice::ConnectionPtr& connection, CloseHandler handler)
{
    if (!connection || !handler)
        return;
    if (!record(connection, [&](Entry& entry) { entry.handlers.push_back(handler); }))
        handler(connection);
}

void IceHandOutTable::removeConnection(const Ice::ConnectionPtr& connection)
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(connection);
        if (it == m_connections.end() || it->second.closing)
            return;
        it->second.closing = true;
        entry.servants = it->second.servants;
        entry.handlers = it->second.handlers;
    }
    // The watchers hear of the close before the connection leaves the table,
    // so whoever sees its servants gone sees what the watchers did too.
    for (const CloseHandler& handler : entry.handlers) {
        try {
            handler(connection);
        } catch (const std::exception& e) {
            QX_LOG_ERROR("IceHandOutTable::removeConnection: " << e.what());
        }
    }
    for (const auto& servant : entry.servants) {
        try {
            servant.first->remove(servant.second);
        } catch (const Ice::LocalException&) {
            // Already gone, or the adapter is being destroyed.
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.erase(connection);
}

std::size_t IceHandOutTable::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const auto& entry : m_connections)
        count += entry.second.servants.size();
    return count;
}

} // namespace KvrPlugin
