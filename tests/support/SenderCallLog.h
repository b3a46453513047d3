#pragma once
// The scripted Sender's record of every request that reached one of its
// objects, in arrival order, each with the time it arrived.
#include <Ice/Ice.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

struct SenderCall
{
    std::chrono::steady_clock::time_point time;
    std::string object; // identity name of the called object
    std::string operation;
    Ice::OperationMode mode = Ice::Normal;
    std::string connection; // the incoming connection as Ice describes it; empty without one
};

class SenderCallLog
{
public:
    void record(SenderCall call);
    void clear();

    std::vector<SenderCall> calls() const;
    // "object.operation" for each call, in arrival order; "*" as object takes all.
    std::vector<std::string> operations(const std::string& object = "*") const;
    std::size_t count(const std::string& object, const std::string& operation) const;

    // Blocks until the object has received the operation at least `count` times
    // or the time is up; tells whether it has. Not for the GUI thread when the
    // call comes from code that needs the event loop: poll count() there.
    bool waitFor(const std::string& object, const std::string& operation, std::size_t count,
                 std::chrono::milliseconds timeout) const;

private:
    std::size_t countLocked(const std::string& object, const std::string& operation) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<SenderCall> m_calls;
};

} // namespace QxTest
