/*
 * Keeps the current token in a thread-local pointer and runs the wakes under the mutex that guards
 * their map.
 */
#include "core/StopToken.h"

namespace Utilities {

namespace {

thread_local std::shared_ptr<StopToken> t_current;

} // namespace

void StopToken::request()
{
    // Set before the wakes run: work that adds its wake too late for the loop still finds
    // isRequested() true if it looks after adding.
    m_requested.store(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mutex is not recursive, so a wake must not call addWake or removeWake on this token.
    for (const auto& wake : m_wakes)
        wake.second();
}

int StopToken::addWake(const std::function<void()>& wake)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = m_nextId++;
    m_wakes[id] = wake;
    return id;
}

void StopToken::removeWake(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wakes.erase(id);
}

std::shared_ptr<StopToken> StopToken::current()
{
    return t_current;
}

StopToken::Scope::Scope(const std::shared_ptr<StopToken>& token) : m_previous(t_current)
{
    t_current = token;
}

StopToken::Scope::~Scope()
{
    // Putting the earlier token back lets scopes nest.
    t_current = m_previous;
}

} // namespace Utilities
