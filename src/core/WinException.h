#pragma once
// An operating-system failure with its Windows-style error code.
#include "core/Exception.h"

#include <cstdint>

namespace Utilities {

class WinException : public Exception {
public:
    // Takes the calling thread's last error code and its text.
    WinException();
    // As above; what() is the given message, a blank and the code's text.
    explicit WinException(const std::string& message);
    ~WinException() override;

    virtual uint32_t getErrorCode() const { return m_errorCode; }
    // Takes the calling thread's last error code; the message becomes its text.
    virtual void setFromLastError();

    // The system's text of a code, with its line end; empty when there is none.
    static std::string getErrorMessage(uint32_t code);

private:
    uint32_t m_errorCode = 0;
};

} // namespace Utilities
