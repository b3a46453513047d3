#pragma once
// A real glacier2router (Debian package zeroc-glacier2) on 127.0.0.1 for tests
// of sessions behind a router: started on a free port, ready once it answers,
// killed when the object goes.
#include <QProcess>

#include <string>

namespace QxTest {

class RouterProcess
{
public:
    static const char* program();
    // Whether the router program is installed; tests skip with a reason when not.
    static bool installed();

    ~RouterProcess();

    // Starts the router with the given permissions verifier (a proxy text or
    // the router's own "QxGlacier2/NullPermissionsVerifier"), trying another
    // free port if one is taken meanwhile. Answers the router's proxy text,
    // empty when it did not start.
    std::string start(const std::string& permissionsVerifier);
    // Kills the router if it runs.
    void stop();

private:
    std::string startOnce(const std::string& permissionsVerifier);

    QProcess m_process;
};

} // namespace QxTest
