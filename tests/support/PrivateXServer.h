#pragma once
// A virtual X server (Xvfb) of the test's own, started for it and stopped when
// the object goes: tests that change a display's state never touch the
// display the tests run on (on a desktop, the real monitors).
#include <string>
#include <sys/types.h>
#include <vector>

namespace QxTest {

class PrivateXServer
{
public:
    // A 640x480 screen; or the server's own arguments after the display's
    // (such as "-screen", "0", "1280x1024x24", "+extension", "GLX").
    PrivateXServer();
    explicit PrivateXServer(const std::vector<std::string>& arguments);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Whether the server runs and accepts clients.
    bool running() const { return !m_name.empty(); }
    // Its display name (":N"); empty when it did not start.
    const std::string& name() const { return m_name; }
    // Why it did not start.
    const std::string& failure() const { return m_failure; }
    // Ends the server now (for tests of a server that goes away); the name
    // stays.
    void kill();
    // Stops the server's process or lets it go on (for tests of a server
    // that hangs): its clients' requests wait meanwhile.
    void freeze(bool frozen);

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_failure;
};

} // namespace QxTest
