#pragma once
// Owns one access token for the time of a program start and releases it.
#include "platform/ProcessSpawner.h"

namespace Utilities {

class Win32ProcessHandleHolder
{
public:
    // Takes ownership; a null token throws Win32ProcessException.
    explicit Win32ProcessHandleHolder(Platform::AccessToken* token);
    ~Win32ProcessHandleHolder();

    Win32ProcessHandleHolder(const Win32ProcessHandleHolder&) = delete;
    Win32ProcessHandleHolder& operator=(const Win32ProcessHandleHolder&) = delete;

    Platform::AccessToken* get() const { return m_token; }

private:
    Platform::AccessToken* m_token;
};

} // namespace Utilities
