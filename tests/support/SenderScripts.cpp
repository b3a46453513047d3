/*
 * Keeps the scripts in a map guarded by a mutex, so threads that change scripts and threads that
 * look them up may overlap. Scripted delays wait on a condition variable tied to the same mutex,
 * and one lasting flag ends them.
 */
#include "support/SenderScripts.h"

namespace QxTest {

void SenderScripts::set(const std::string& object, const std::string& operation, OperationScript script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[{object, operation}] = std::move(script);
}

void SenderScripts::remove(const std::string& object, const std::string& operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts.erase({object, operation});
}

void SenderScripts::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts.clear();
}

OperationScript SenderScripts::find(const std::string& object, const std::string& operation) const
{
    // A name under four characters, such as "get", compares unequal to the prefix and so counts as
    // the object's own.
    const bool ownOperation = operation.compare(0, 4, "ice_") != 0;
    const std::pair<std::string, std::string> keys[] = {
        {object, operation}, {object, "*"}, {"*", operation}, {"*", "*"}};
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& key : keys) {
        if (key.second == "*" && !ownOperation) {
            continue;
        }
        auto found = m_scripts.find(key);
        if (found != m_scripts.end()) {
            return found->second;
        }
    }
    return OperationScript();
}

bool SenderScripts::sleepFor(std::chrono::milliseconds time) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait gives up the mutex, so lookups go on during a delay; the predicate filters out
    // spurious wake-ups.
    return !m_released.wait_for(lock, time, [this] { return m_delaysReleased; });
}

void SenderScripts::releaseDelays()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delaysReleased = true;
    }
    m_released.notify_all();
}

} // namespace QxTest
