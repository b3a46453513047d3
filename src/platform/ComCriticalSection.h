#pragma once
// The lock of the component objects: not re-entrant, held for a scope.
//
//   CRITICAL_SECTION m_lock;
//   Platform::ComScopedLock lock(m_lock);
#include <mutex>

using CRITICAL_SECTION = std::mutex;

namespace Platform {

using ComScopedLock = std::lock_guard<CRITICAL_SECTION>;

} // namespace Platform
