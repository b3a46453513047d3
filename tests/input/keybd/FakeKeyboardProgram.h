#pragma once
// A stand-in on-screen keyboard for launcher tests: a program in a folder of
// its own that runs until it is told to end.
#include <QTemporaryDir>

#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace QxTest {

class FakeKeyboardProgram
{
public:
    FakeKeyboardProgram()
    {
        if (!m_folder.isValid())
            return;
        m_path = m_folder.filePath("fake-keyboard").toStdString();
        std::ofstream script(m_path);
        script << "#!/bin/sh\nexec sleep 1000\n";
        script.close();
        m_ok = script.good() && chmod(m_path.c_str(), 0755) == 0;
    }

    bool ok() const { return m_ok; }
    const std::string& path() const { return m_path; }

    // Starts another process of the same program, not through a launcher; 0
    // when it cannot be started.
    pid_t startBystander() const
    {
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(m_path.c_str()), nullptr};
        if (posix_spawn(&pid, m_path.c_str(), nullptr, nullptr, argv, environ) != 0)
            return 0;
        return pid;
    }

private:
    QTemporaryDir m_folder;
    std::string m_path;
    bool m_ok = false;
};

} // namespace QxTest
