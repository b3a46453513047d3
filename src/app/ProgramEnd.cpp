/*
 * Keeps the process-wide record of the program's end: a flag, the time it was first raised and the
 * connections whose calls were refused. begin sets the time and the flag, refuses reads the flag
 * and collects connections, and closeRefused takes the list and closes them. The flag and the time
 * are atomics, so begin needs no lock; the list has its own mutex, which is not held while a
 * connection is queried or closed.
 */
#include "app/ProgramEnd.h"

#include "core/Log.h"

#include <Ice/Connection.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace Receiver {

namespace {

std::atomic<bool>& ending()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// The budget of the end's calls to peers, counted from the first begin().
const std::chrono::steady_clock::duration kCallsBudget = std::chrono::milliseconds(2000);

// When the end began, as steady-clock ticks; 0 until then.
std::atomic<std::chrono::steady_clock::rep>& beganAt()
{
    static std::atomic<std::chrono::steady_clock::rep> ticks{0};
    return ticks;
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
    // The first begin counts (any thread, the signal handler's included: no
    // lock). A clock at 0 ticks would read as no begin; it never is.
    std::chrono::steady_clock::rep unset = 0;
    beganAt().compare_exchange_strong(unset, std::chrono::steady_clock::now().time_since_epoch().count());
    // The flag is raised after the time is stored, so a thread that sees started() true also finds
    // the start time for callsDeadline.
    ending().store(true);
}

std::chrono::steady_clock::time_point ProgramEnd::callsDeadline()
{
    const std::chrono::steady_clock::rep began = beganAt().load();
    if (began == 0)
        return std::chrono::steady_clock::now() + kCallsBudget;
    // With a begin at 10.0 s the deadline stays at 12.0 s: a call made at 11.5 s gets 0.5 s, and
    // one made later than 12.0 s gets a deadline already past.
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(began)) + kCallsBudget;
}

bool ProgramEnd::started()
{
    return ending().load();
}

bool ProgramEnd::refuses(const Ice::Current& current)
{
    if (!started())
        return false;
    // Ice leaves the connection null for a collocated call; it is refused as well, with nothing to
    // note.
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
        // The lock was free during getInfo, so another thread may have noted this connection
        // meanwhile; searching again keeps the list without duplicates.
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
        // Taking the list out under the lock lets the closes run without holding up servants that
        // refuse calls at the same time.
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
    beganAt().store(0);
    Refused& record = refused();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.connections.clear();
}

} // namespace Receiver
