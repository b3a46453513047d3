#include "app/ProgramEnd.h"

#include "core/Log.h"

#include <Ice/Connection.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Receiver {

namespace {

std::atomic<bool>& ending()
{
    static std::atomic<bool> flag{false};
    return flag;
}

struct Refused
{
    std::mutex mutex;
    std::vector<Ice::ConnectionPtr> connections;
};

Refused& refused()
{
    static Refused record;
    return record;
}

} // namespace

void ProgramEnd::begin()
{
    ending().store(true);
}

bool ProgramEnd::started()
{
    return ending().load();
}

bool ProgramEnd::refuses(const Ice::Current& current)
{
    if (!started())
        return false;
    if (!current.con)
        return true;
    Refused& record = refused();
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        if (std::find(record.connections.begin(), record.connections.end(), current.con) !=
            record.connections.end())
            return true;
    }
    bool incoming = false;
    try {
        Ice::ConnectionInfoPtr info = current.con->getInfo();
        incoming = info && info->incoming;
    } catch (const Ice::Exception&) {
        // closed meanwhile: nothing to close
    }
    if (incoming) {
        std::lock_guard<std::mutex> lock(record.mutex);
        if (std::find(record.connections.begin(), record.connections.end(), current.con) ==
            record.connections.end())
            record.connections.push_back(current.con);
    }
    return true;
}

void ProgramEnd::closeRefused()
{
    std::vector<Ice::ConnectionPtr> connections;
    {
        Refused& record = refused();
        std::lock_guard<std::mutex> lock(record.mutex);
        connections.swap(record.connections);
    }
    for (const Ice::ConnectionPtr& connection : connections) {
        try {
            connection->close(Ice::ConnectionCloseForcefully);
        } catch (const Ice::Exception& e) {
            QX_LOG_DEBUG("ProgramEnd::closeRefused: " << e.what());
        }
    }
    if (!connections.empty())
        QX_LOG_DEBUG("ProgramEnd::closeRefused: closed " << connections.size() << " connection(s) of refused calls");
}

void ProgramEnd::clear()
{
    ending().store(false);
    Refused& record = refused();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.connections.clear();
}

} // namespace Receiver
