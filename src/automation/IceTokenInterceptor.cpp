/*
 * Checks the token on each request before the wrapped servant sees it, then returns the servant's
 * own dispatch result.
 */
#include "automation/IceTokenInterceptor.h"

#include <Ice/LocalException.h>

namespace KvrQxreceiver {

IceTokenInterceptor::IceTokenInterceptor(const Ice::ObjectPtr& servant,
                                         const std::shared_ptr<IceAutomationToken>& token)
    : m_servant(servant), m_token(token)
{
}

IceTokenInterceptor::~IceTokenInterceptor() = default;

bool IceTokenInterceptor::dispatch(Ice::Request& request)
{
    const Ice::Current& current = request.getCurrent();
    // Without a token every request is refused. The exception carries the request's own identity,
    // facet and operation, as for an unknown object.
    if (!m_token || !m_token->admits(current))
        throw Ice::ObjectNotExistException(__FILE__, __LINE__, current.id, current.facet, current.operation);
    return m_servant->ice_dispatch(request);
}

} // namespace KvrQxreceiver
