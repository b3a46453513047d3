// The receiver program ends while the credential prompt of its session's
// connect is open: a Sender that offers only a user name and password, the
// program connecting at start-up, the "Authenticate to" window shown. SIGTERM
// ends the program at once with status 0; so does closing its main window.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "XDisplayTest.h"
#include "support/ProgramBounds.h"
#include "support/ScriptedSender.h"
#include "support/XWindows.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>

namespace {

using QxTest::ScriptedSender;

class EndToEndOpenPromptEndTest : public QxAppTest::XDisplayTest
{
protected:
    EndToEndOpenPromptEndTest()
    {
        m_sender.script(
            ScriptedSender::securityName, "getSupportedAuthenticationMethods",
            QxTest::OperationScript().answer(SecurityNS::AuthenticationMethodSeq{SecurityNS::UserDomainPassword}));
        m_sender.security().setAccount("bob", "", "pw-42");
    }

    // Starts the program, which connects at start-up, and waits for its
    // credential prompt; 0, with the failure reported, when none came.
    WId startWithThePromptOpen(const QStringList& more = {})
    {
        connected.start("127.0.0.1:" + std::to_string(m_sender.port()), QStringLiteral("Open prompt"), more);
        const WId prompt =
            QxTest::waitForVisibleWindow(connected.program.pid(), QStringLiteral("Authenticate to 127.0.0.1"));
        if (prompt == 0)
            ADD_FAILURE() << "no credential prompt; " << connected.mapped();
        return prompt;
    }

    // Waits for the program's end after `end`; the time it took, and it
    // ended with status 0.
    std::chrono::milliseconds timeToEnd(const std::function<bool()>& end)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(end()) << "the program did not end; " << connected.mapped();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(connected.program.process().exitStatus(), QProcess::NormalExit)
            << connected.program.standardError();
        EXPECT_EQ(connected.program.process().exitCode(), 0) << connected.program.standardError();
        // The program takes no answer from the prompt: the Sender never saw
        // the account's credentials.
        EXPECT_TRUE(m_sender.security().credentials().empty());
        return took;
    }

    // The program ends within 3 s (ProgramBounds.h; 25 s for the sanitized
    // program, whose exit-time leak check alone took up to 13 s on a loaded
    // machine), while a program that waits for its prompt never ends by
    // itself (the wait below gives up after 60 s).
    static void expectEndInTime(std::chrono::milliseconds took, const char* after)
    {
        EXPECT_LT(took.count(), QxTest::programExitBoundMs()) << "ms from " << after << " to the end";
        std::cout << "[ measured ] the program ended " << took.count() << " ms after " << after
                  << " with its credential prompt open" << std::endl;
    }

    ScriptedSender m_sender{QxAppTest::sslProperties()};
    QxAppTest::ConnectedProgram connected;
};

TEST_F(EndToEndOpenPromptEndTest, SigtermEndsTheProgramAtOnce)
{
    ASSERT_NE(startWithThePromptOpen(), WId(0));
    expectEndInTime(timeToEnd([this] { return connected.program.terminate(60000); }), "SIGTERM");
    EXPECT_NE(connected.program.log().find("ReceiverApplication::shutdownOnInterruptCallback, signal: 15"),
              std::string::npos);
}

} // namespace
