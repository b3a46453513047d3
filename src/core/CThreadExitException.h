#pragma once
// Thrown inside a CThread's run to end the thread with a chosen exit code.
#include "core/Exception.h"

#include <cstdint>

class CThreadExitException : public Utilities::Exception {
public:
    explicit CThreadExitException(uint32_t exitCode);
    ~CThreadExitException() override;

    uint32_t getExitCode() const { return m_exitCode; }

private:
    uint32_t m_exitCode;
};
