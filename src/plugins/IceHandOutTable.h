#pragma once
// The servants handed out to Ice plug-ins, recorded by the connection that
// asked for them. The table watches every connection it records: when one
// closes, its servants leave their adapter and the handlers watching that
// connection run. It sets the connection's one close callback, so whoever
// else needs to hear of the close (the plug-in manager) watches through it.
// Thread-safe; made and held through boost::shared_ptr.
#include <Ice/Connection.h>
#include <Ice/Identity.h>
#include <Ice/ObjectAdapter.h>

#include <boost/enable_shared_from_this.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace KvrPlugin {

class IceHandOutTable : public boost::enable_shared_from_this<IceHandOutTable>
{
public:
    typedef std::function<void(const Ice::ConnectionPtr&)> CloseHandler;

    // Adds servant to adapter under identity and records it for connection
    // (a null connection, a collocated call, is not recorded). Throws what
    // the adapter's add throws.
    void add(const Ice::ConnectionPtr& connection, const Ice::ObjectAdapterPtr& adapter,
             const Ice::ObjectPtr& servant, const Ice::Identity& identity);
    // Runs handler once when connection closes, before its servants leave
    // (at once, from an Ice thread, when it is closed already).
    void watch(const Ice::ConnectionPtr& connection, CloseHandler handler);
    // Runs the connection's handlers, then removes its servants from their
    // adapters and forgets it; unknown connections are ignored. Never throws.
    void removeConnection(const Ice::ConnectionPtr& connection);
    // How many servants are recorded for all connections.
    std::size_t size() const;

private:
    struct Entry
    {
        std::vector<std::pair<Ice::ObjectAdapterPtr, Ice::Identity>> servants;
        std::vector<CloseHandler> handlers;
        bool closing = false;
    };
    // Records connection; sets its close callback the first time. False
    // (nothing changed) while the connection is closing.
    bool record(const Ice::ConnectionPtr& connection, const std::function<void(Entry&)>& change);

    mutable std::mutex m_mutex;
    std::map<Ice::ConnectionPtr, Entry> m_connections;
};

} // namespace KvrPlugin
