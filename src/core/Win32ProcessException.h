#pragma once
// A failed system call of the process control, with the calling thread's last
// Windows error code taken when the exception is built.
#include "core/ProcessException.h"

#include <cstdint>

namespace Utilities {

class Win32ProcessException : public ProcessException
{
public:
    explicit Win32ProcessException(const std::string& message = "Win32ProcessException");
    ~Win32ProcessException() override;

    virtual uint32_t getErrorCode() const { return m_errorCode; }

private:
    uint32_t m_errorCode;
};

} // namespace Utilities
