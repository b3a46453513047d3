/*
 * Records a request before anything else happens to it, so that a call whose script ends in an
 * exception is still in the log. The script found for the operation then plays in a fixed order:
 * delay, missing operation, hook, user exception. The servant is reached only when none of these
 * has thrown.
 */
#include "support/ScriptedDispatch.h"

#include <utility>

namespace QxTest {

ScriptedDispatch::ScriptedDispatch(const Ice::ObjectPtr& servant,
                                   std::shared_ptr<const SenderScripts> scripts,
                                   std::shared_ptr<SenderCallLog> log, std::string scriptName)
    : m_servant(servant), m_scripts(std::move(scripts)), m_log(std::move(log)),
      m_scriptName(std::move(scriptName))
{
}

bool ScriptedDispatch::dispatch(Ice::Request& request)
{
    const Ice::Current& current = request.getCurrent();
    SenderCall call;
    call.time = std::chrono::steady_clock::now();
    call.object = current.id.name;
    call.operation = current.operation;
    call.mode = current.mode;
    // A collocated call has no connection, so the text then stays empty.
    if (current.con) {
        call.connection = current.con->toString();
    }
    m_log->record(std::move(call));

    // With m_scriptName "session", calls to session-1 and session-2 find the same script.
    const OperationScript script =
        m_scripts->find(m_scriptName.empty() ? current.id.name : m_scriptName, current.operation);
    if (script.delayTime().count() > 0) {
        m_scripts->sleepFor(script.delayTime());
    }
    if (script.operationMissing()) {
        throw Ice::OperationNotExistException(__FILE__, __LINE__, current.id, current.facet,
                                              current.operation);
    }
    if (script.hook()) {
        script.hook()(current);
    }
    if (script.exception()) {
        script.exception()->ice_throw();
    }
    return m_servant->ice_dispatch(request);
}

} // namespace QxTest
