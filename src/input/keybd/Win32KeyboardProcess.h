#pragma once
// Starts the on-screen keyboard program and closes it again. The keyboard it
// started is kept (its process descriptor), so a launch while that keyboard
// runs starts nothing, and close ends that process only: SIGTERM, then it is
// reaped without waiting. Nothing is ever ended by name.
#include "core/Win32Process.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace Utilities {

class Win32KeyboardProcess
{
public:
    // The on-screen keyboard program, found on PATH.
    static const char* const kDefaultProgram;

    // program: a name looked up on PATH, or a path.
    explicit Win32KeyboardProcess(std::string program = kDefaultProgram);
    virtual ~Win32KeyboardProcess();

    Win32KeyboardProcess(const Win32KeyboardProcess&) = delete;
    Win32KeyboardProcess& operator=(const Win32KeyboardProcess&) = delete;

    // The program's one launcher (the default program).
    static Win32KeyboardProcess& shared();

    void launch();
    void close();
    bool isRunning();
    // The process started and not yet closed; 0 when none.
    pid_t processId();

private:
    // The program's path: as given when it names a folder, else the first
    // executable of that name on PATH; empty when none.
    std::string resolveProgram() const;

    const std::string m_program;
    std::mutex m_mutex;
    std::unique_ptr<Win32Process> m_process;
};

} // namespace Utilities
