#include "automation/IceClientObjects.h"

#include "automation/IceConnectionCloseHooks.h"
#include "core/Log.h"

#include <Ice/LocalException.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace KvrQxreceiver {

// The objects of each client connection, shared with the connections' close
// hooks (which hold it weakly).
struct IceClientObjects::State
{
    struct Held
    {
        std::vector<Ice::Identity> objects[3];
        int reserved[3] = {0, 0, 0};
    };

    explicit State(const Ice::ObjectAdapterPtr& objectAdapter) : adapter(objectAdapter) {}

    // The connection has closed: what it still holds leaves the adapter.
    void end(const Ice::Connection* connection)
    {
        Held gone;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = held.find(connection);
            if (found == held.end())
                return;
            gone = found->second;
            held.erase(found);
        }
        int ended = 0;
        for (const std::vector<Ice::Identity>& objects : gone.objects) {
            for (const Ice::Identity& identity : objects) {
                try {
                    // The servant goes with this (or the last running call's) reference.
                    adapter->remove(identity);
                    ++ended;
                } catch (const Ice::Exception&) {
                    // Destroyed already, or the server is going.
                }
            }
        }
        if (ended > 0)
            QX_LOG_DEBUG("IceClientObjects: a client connection closed; " << ended << " of its objects end");
    }

    // Forgets the objects the client destroyed itself. The servants still
    // there go to `alive`, for the caller to let go of after its lock: a
    // servant removed right now may end with that last reference.
    void prune(std::vector<Ice::Identity>& objects, std::vector<Ice::ObjectPtr>& alive)
    {
        objects.erase(std::remove_if(objects.begin(), objects.end(),
                                     [this, &alive](const Ice::Identity& identity) {
                                         try {
                                             Ice::ObjectPtr servant = adapter->find(identity);
                                             if (!servant)
                                                 return true;
                                             alive.push_back(servant);
                                             return false;
                                         } catch (const Ice::Exception&) {
                                             return true;
                                         }
                                     }),
                      objects.end());
    }

    const Ice::ObjectAdapterPtr adapter;
    std::mutex mutex;
    std::map<const Ice::Connection*, Held> held;
};

IceClientObjects::IceClientObjects(const Ice::ObjectAdapterPtr& adapter) : m_state(std::make_shared<State>(adapter))
{
}

bool IceClientObjects::reserve(const Ice::ConnectionPtr& connection, Kind kind, int cap, int processCap)
{
    if (!connection)
        return true;
    bool first = false;
    std::vector<Ice::ObjectPtr> alive;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto found = m_state->held.find(connection.get());
        if (found == m_state->held.end()) {
            found = m_state->held.emplace(connection.get(), State::Held()).first;
            first = true;
        }
        State::Held& held = found->second;
        m_state->prune(held.objects[kind], alive);
        if (static_cast<int>(held.objects[kind].size()) + held.reserved[kind] >= cap)
            return false;
        int total = 0;
        for (auto& client : m_state->held) {
            m_state->prune(client.second.objects[kind], alive);
            total += static_cast<int>(client.second.objects[kind].size()) + client.second.reserved[kind];
        }
        if (total >= processCap) {
            // A connection refused at once is not kept: it gets no close hook.
            if (first)
                m_state->held.erase(found);
            return false;
        }
        ++held.reserved[kind];
    }
    if (first) {
        const std::weak_ptr<State> clients = m_state;
        const Ice::Connection* key = connection.get();
        IceConnectionCloseHooks::add(connection, [clients, key] {
            if (const std::shared_ptr<State> alive = clients.lock())
                alive->end(key);
        });
    }
    return true;
}

bool IceClientObjects::keep(const Ice::ConnectionPtr& connection, Kind kind, const Ice::Identity& identity)
{
    if (!connection)
        return true;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto found = m_state->held.find(connection.get());
    if (found == m_state->held.end())
        return false;
    --found->second.reserved[kind];
    found->second.objects[kind].push_back(identity);
    return true;
}

void IceClientObjects::release(const Ice::ConnectionPtr& connection, Kind kind)
{
    if (!connection)
        return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto found = m_state->held.find(connection.get());
    if (found != m_state->held.end() && found->second.reserved[kind] > 0)
        --found->second.reserved[kind];
}

} // namespace KvrQxreceiver
