/*
 * Carries an exit code out of run to CThread::threadMain, which stores it.
 */
#include "core/CThreadExitException.h"

CThreadExitException::CThreadExitException(uint32_t exitCode)
    : Utilities::Exception("CThreadExitException"), m_exitCode(exitCode)
{
}

CThreadExitException::~CThreadExitException() = default;
