#pragma once
// A real glacier2router (Debian package zeroc-glacier2) on 127.0.0.1 for tests
// of sessions behind a router: started on a free port, ready once it answers,
// killed when the object goes.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace QxTest {

// Whether this build runs under ThreadSanitizer, where a threaded process
// that forks (the router's start) is not safe.
constexpr bool underThreadSanitizer()
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
#if defined(__SANITIZE_THREAD__)
    return true;
#endif
    return false;
}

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
    // The same with the router's client side (where receivers log in) on
    // SSL with anonymous ciphers, as the receiver program reaches a
    // gateway, and its SSL ready for the Senders it forwards to; the
    // router traces its sessions and the calls it passes from its server
    // side to the receivers into its log.
    std::string startSecure(const std::string& permissionsVerifier);
    // Stops the router's process (SIGSTOP) without ending it: from then on
    // it holds every call, answering none, until stop(). False when it does
    // not run.
    bool hold();
    // Kills the router if it runs.
    void stop();
    // The router's log so far (with the session traces of startSecure).
    std::string log() const;

private:
    std::string startOnce(const std::string& permissionsVerifier, bool secure);

    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace QxTest
