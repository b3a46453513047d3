/*
 * Fills in a script one setting at a time; each setter returns the same object so that calls
 * chain, and a repeated setter replaces the earlier value.
 */
#include "support/OperationScript.h"

#include <string>
#include <utility>

namespace QxTest {

OperationScript& OperationScript::setAnswer(std::any result)
{
    m_answer = std::move(result);
    return *this;
}

OperationScript& OperationScript::delay(std::chrono::milliseconds time)
{
    m_delay = time;
    return *this;
}

OperationScript& OperationScript::raise(const Ice::UserException& exception)
{
    // The clone keeps the exception's actual type and does not depend on the caller's object
    // living on.
    m_exception.reset(exception.ice_clone());
    return *this;
}

OperationScript& OperationScript::notExist()
{
    m_notExist = true;
    return *this;
}

OperationScript& OperationScript::onCall(Hook hook)
{
    m_hook = std::move(hook);
    return *this;
}

bool OperationScript::empty() const
{
    return !m_answer.has_value() && m_delay.count() <= 0 && !m_exception && !m_notExist && !m_hook;
}

} // namespace QxTest
