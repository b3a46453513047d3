/*
 * Acquires the local credentials on construction, then lends out token buffers that live inside
 * the object. The pool holds bare pointers to them, so a borrowed buffer must not be used after
 * the context is gone.
 */
#include "session/SecurityContext.h"

#include "core/Log.h"
#include "session/BadCredentialsException.h"

#include <utility>

namespace SecurityNS {

SecurityContext::SecurityContext(std::unique_ptr<Platform::SspiClient> client) : m_client(std::move(client))
{
    if (!m_client)
        throw BadCredentialsException();
    const std::int32_t status = m_client->acquireCredentials(m_userName);
    if (status != 0) {
        QX_LOG_ERROR("SecurityContext::createCredentialHandle: AcquireCredentialsHandle failed with return value = "
                     << status);
        throw BadCredentialsException();
    }
    QX_LOG_DEBUG("SecurityContext::createCredentialHandle - Credentials acquired for " << m_userName);
    // The second buffer is pushed last and is therefore the first one taken.
    for (TokenBuffer& buffer : m_buffers)
        m_pool.push_back(&buffer);
}

SecurityContext::~SecurityContext() = default;

TokenBuffer* SecurityContext::takeBuffer()
{
    if (m_pool.empty())
        return nullptr;
    TokenBuffer* buffer = m_pool.back();
    m_pool.pop_back();
    return buffer;
}

// Each taken buffer must come back once: a second return would let two callers hold the same one.
void SecurityContext::giveBack(TokenBuffer* buffer)
{
    if (buffer)
        m_pool.push_back(buffer);
}

} // namespace SecurityNS
