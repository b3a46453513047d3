#pragma once
// Starts and controls one external program, and finds, kills and opens
// programs by name. Programs are started without a shell, from an argument
// vector, as the receiver's own user, in the receiver's own session, with a
// fresh environment for that user.
#include "core/IProcess.h"
#include "platform/ProcessSpawner.h"
#include "platform/ProcessTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Utilities {

class Win32Process : public IProcess
{
public:
    // The exit code of a program that still runs.
    static constexpr uint32_t kStillActive = 259;

    // What a start fills in; handles are -1 and ids 0 until a start succeeds.
    // The process handle is a pidfd; a program has no separate thread handle here.
    struct ProcessInformation
    {
        int processHandle = -1;
        int threadHandle = -1;
        pid_t processId = 0;
        pid_t threadId = 0;
    };

    typedef std::vector<std::string> EnvironmentBlock;

    Win32Process();
    ~Win32Process() override;

    Win32Process(const Win32Process&) = delete;
    Win32Process& operator=(const Win32Process&) = delete;

    // IProcess
    void start(uint32_t sessionId, bool inheritHandles) override;
    void stop() override;
    void setDirectory(const std::wstring& directory) override;
    void setProgram(const std::wstring& program) override;
    bool isRunning() override;
    void closeHandles() override;

    // Creation flags have no counterpart here and are accepted as given.
    virtual void startWithAdditionalOptions(uint32_t sessionId, uint32_t creationFlags, bool inheritHandles);
    // The arguments, split by the rules of a Windows command line.
    virtual void setArguments(const std::wstring& arguments);
    // False without a process; otherwise the exit code, kStillActive while it runs.
    virtual bool getExitCode(uint32_t& exitCode);
    virtual int getProcessHandle();
    virtual pid_t getProcessId();
    // Continues a stopped program; 0 on success, 0xFFFFFFFF on failure.
    virtual uint32_t resumeThread();
    virtual Platform::AccessToken* openProcessToken();
    virtual Platform::AccessToken* duplicateToken(Platform::AccessToken* token);
    // Only the receiver's own session can be chosen; another fails with 1314.
    virtual void changeSessionIdOfToken(Platform::AccessToken* token, uint32_t sessionId);
    virtual std::unique_ptr<EnvironmentBlock> createEnvironmentBlock(Platform::AccessToken* token);
    virtual void createProcessWithAdditionalOptions(Platform::AccessToken* token,
                                                    const EnvironmentBlock& environment,
                                                    uint32_t creationFlags, bool inheritHandles);
    virtual void createProcess(Platform::AccessToken* token, const EnvironmentBlock& environment,
                               bool inheritHandles);
    // Logs an ERROR line and throws Win32ProcessException unless succeeded.
    virtual void throwIfFailed(bool succeeded, const std::string& message);

    // Opens directory + file (the caller supplies the separator): an executable
    // is started, anything else handed to the desktop's opener. Never throws.
    static void startWithShellExecute(const std::string& directory, const std::string& file);
    // The receiver's user's processes and the first of them; false when none.
    static bool takeSnapshotOfProcesses(Platform::ProcessTable& snapshot, Platform::ProcessEntry& entry);
    // The id of the first of the user's processes whose executable has that
    // file name; 0 when none has.
    static pid_t getProcessId(const std::string& name);
    // Ends the process at once; ids of 0 and below are refused.
    static bool killProcessById(pid_t processId);
    // Ends every process of the receiver's user whose executable has that file
    // name; true when at least one was ended.
    static bool killProcessByName(const std::string& name);
    // Ends the first of the user's processes of that name.
    static bool killProcess(const std::string& name);

private:
    // Reaps the program when it has ended; throws when it cannot be asked.
    void updateExitState();

    ProcessInformation m_processInformation;
    std::wstring m_directory;
    std::wstring m_program;
    std::wstring m_arguments;
    bool m_handleOpen = false; // a started program not yet closed
    bool m_exited = false;
    uint32_t m_exitCode = kStillActive;
};

} // namespace Utilities
