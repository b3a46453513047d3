/*
 * Control of one external program behind an abstract interface: directory and program are given by
 * their own calls, since start takes neither.
 */
#pragma once
// A started external program.
#include <cstdint>
#include <string>

namespace Utilities {

class IProcess
{
public:
    virtual ~IProcess() = default;
    virtual void start(uint32_t sessionId, bool inheritHandles) = 0;
    virtual void stop() = 0;
    virtual void setDirectory(const std::wstring& directory) = 0;
    virtual void setProgram(const std::wstring& program) = 0;
    virtual bool isRunning() = 0;
    virtual void closeHandles() = 0;
};

} // namespace Utilities
