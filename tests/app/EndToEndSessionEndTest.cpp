// The receiver program ends on SIGTERM while the Sender's call is inside the
// session: a hostile lens list far beyond the session's cap. The program
// ends cleanly (status 0, so no sanitizer report) once the call has left
// the session. Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "XDisplayTest.h"
#include "support/ScriptedSender.h"

#include <Receiver/IReceiverIntf.h>

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>

namespace {

using QxTest::ScriptedSender;

class EndToEndSessionEndTest : public QxAppTest::XDisplayTest
{
protected:
    EndToEndSessionEndTest()
    {
        m_sender.script(ScriptedSender::mainName, "registerReceiver",
                        QxTest::OperationScript().onCall([this](const Ice::Current& current) {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_connection = current.con;
                        }));
        QxAppTest::ConnectedProgram::acceptAnonymously(m_sender);
    }

    // The Sender's proxy of the session's call-back object, which the
    // program's log names ("receiver id <name>"), over the connection it was
    // registered on; null without one.
    Receiver::IReceiverIntfPrx callBack()
    {
        std::smatch found;
        const std::string log = connected.program.log();
        static const std::regex idLine(R"(: receiver id ([^\s]+))");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_connection || !std::regex_search(log, found, idLine))
            return nullptr;
        return Receiver::IReceiverIntfPrx::uncheckedCast(
            m_connection->createProxy(Ice::stringToIdentity(found[1].str())));
    }

    ScriptedSender m_sender{QxAppTest::sslProperties()};
    QxAppTest::ConnectedProgram connected;
    std::mutex m_mutex;
    Ice::ConnectionPtr m_connection;
};

TEST_F(EndToEndSessionEndTest, SigtermDuringAHostileLensCallEndsCleanly)
{
    ASSERT_NE(connected.startConnectedTo(m_sender), WId(0)) << connected.mapped();
    const Receiver::IReceiverIntfPrx receiver = callBack();
    ASSERT_TRUE(receiver) << connected.program.log();

    // 60,000 separate little squares in rows over the Sender's desktop.
    Sender::IIceLensRectSeq lens;
    for (int i = 0; i < 60000; ++i)
        lens.push_back(Sender::IIceLensRect{(i % 250) * 4, (i / 250) * 3, 2, 2});
    const Ice::AsyncResultPtr call = receiver->begin_lensViewportEvent(lens);
    call->waitForSent();
    connected.expectCleanEnd();
    try {
        receiver->end_lensViewportEvent(call);
    } catch (const Ice::Exception&) {
        // the program went with the call unanswered
    }
}

} // namespace
