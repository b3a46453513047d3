#pragma once
// Stands in front of one servant of the scripted Sender: logs each request,
// then plays the operation's script (delay, hook, "operation does not exist",
// user exception) before the servant, if still called, answers. With a script
// name, the scripts are those of that object name instead of the request's
// identity (one script for many objects of a kind).
#include "support/SenderCallLog.h"
#include "support/SenderScripts.h"

#include <Ice/Ice.h>

#include <memory>
#include <string>

namespace QxTest {

class ScriptedDispatch : public Ice::DispatchInterceptor
{
public:
    ScriptedDispatch(const Ice::ObjectPtr& servant, std::shared_ptr<const SenderScripts> scripts,
                     std::shared_ptr<SenderCallLog> log, std::string scriptName = std::string());

    bool dispatch(Ice::Request& request) override;

private:
    Ice::ObjectPtr m_servant;
    std::shared_ptr<const SenderScripts> m_scripts;
    std::shared_ptr<SenderCallLog> m_log;
    std::string m_scriptName;
};

} // namespace QxTest
