#pragma once
// Stands in front of one servant of the scripted Sender: logs each request,
// then plays the operation's script (delay, hook, "operation does not exist",
// user exception) before the servant, if still called, answers.
#include "support/SenderCallLog.h"
#include "support/SenderScripts.h"

#include <Ice/Ice.h>

#include <memory>

namespace QxTest {

class ScriptedDispatch : public Ice::DispatchInterceptor
{
public:
    ScriptedDispatch(const Ice::ObjectPtr& servant, std::shared_ptr<const SenderScripts> scripts,
                     std::shared_ptr<SenderCallLog> log);

    bool dispatch(Ice::Request& request) override;

private:
    Ice::ObjectPtr m_servant;
    std::shared_ptr<const SenderScripts> m_scripts;
    std::shared_ptr<SenderCallLog> m_log;
};

} // namespace QxTest
