#pragma once
// The servants handed out to Ice plug-ins, recorded by the connection that
// asked for them. When a connection closes, removeConnection takes its
// servants out of their adapter. Thread-safe.
#include <Ice/Connection.h>
#include <Ice/Identity.h>
#include <Ice/ObjectAdapter.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace KvrPlugin {

class IceHandOutTable
{
public:
    // Adds servant to adapter under identity and records it for connection
    // (a null connection, a collocated call, is not recorded). Throws what
    // the adapter's add throws.
    void add(const Ice::ConnectionPtr& connection, const Ice::ObjectAdapterPtr& adapter,
             const Ice::ObjectPtr& servant, const Ice::Identity& identity);
    // Removes the connection's servants from their adapters; unknown
    // connections are ignored. Never throws.
    void removeConnection(const Ice::ConnectionPtr& connection);
    // How many servants are recorded for all connections.
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<Ice::ConnectionPtr, std::vector<std::pair<Ice::ObjectAdapterPtr, Ice::Identity>>> m_servants;
};

} // namespace KvrPlugin
