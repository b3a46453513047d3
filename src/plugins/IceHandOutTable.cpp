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

void IceHandOutTable::record(const Ice::ConnectionPtr& connection, const std::function<void(Entry&)>& change)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(connection);
        first = it == m_connections.end();
        if (first)
            it = m_connections.emplace(connection, Entry()).first;
        change(it->second);
    }
    if (first)
        connection->setCloseCallback(new TableCloseCallback(shared_from_this()));
}

void IceHandOutTable::add(const Ice::ConnectionPtr& connection, const Ice::ObjectAdapterPtr& adapter,
                          const Ice::ObjectPtr& servant, const Ice::Identity& identity)
{
    adapter->add(servant, identity);
    if (!connection)
        return;
    record(connection, [&](Entry& entry) { entry.servants.emplace_back(adapter, identity); });
}

void IceHandOutTable::watch(const Ice::ConnectionPtr& connection, CloseHandler handler)
{
    if (!connection || !handler)
        return;
    record(connection, [&](Entry& entry) { entry.handlers.push_back(std::move(handler)); });
}

void IceHandOutTable::removeConnection(const Ice::ConnectionPtr& connection)
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_connections.find(connection);
        if (it == m_connections.end())
            return;
        entry = std::move(it->second);
        m_connections.erase(it);
    }
    for (const auto& servant : entry.servants) {
        try {
            servant.first->remove(servant.second);
        } catch (const Ice::LocalException&) {
            // Already gone, or the adapter is being destroyed.
        }
    }
    for (const CloseHandler& handler : entry.handlers) {
        try {
            handler(connection);
        } catch (const std::exception& e) {
            QX_LOG_ERROR("IceHandOutTable::removeConnection: " << e.what());
        }
    }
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
