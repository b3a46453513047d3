#pragma once
// A failed registry step: a fixed message and the Windows error code of the
// call (never part of the message).
#include "core/Exception.h"

#include <cstdint>

namespace Utilities {

class WinRegistryException : public Exception
{
public:
    WinRegistryException(const std::string& message, int32_t errorCode);
    ~WinRegistryException() override;

    virtual int32_t getErrorCode() const { return m_errorCode; }

private:
    int32_t m_errorCode;
};

} // namespace Utilities
