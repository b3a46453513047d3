/*
 * Draws the secret, compares it with the entry in a request's context, and remembers by address
 * which connections have been warned about. A match in admits leads to keepOpen; anything else
 * leads to warnOnce, whose close hook calls forget so that a later connection at the same address
 * is warned about afresh. m_mutex guards that set alone. The object has to be owned by a
 * shared_ptr, because the hook reaches it through weak_from_this.
 */
#include "automation/IceAutomationToken.h"

#include "automation/IceConnectionCloseHooks.h"
#include "core/Log.h"

#include <Ice/LocalException.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include <sys/random.h>

namespace KvrQxreceiver {

namespace {

const std::size_t kTokenBytes = 32;

std::string drawToken()
{
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `filled` until all 32 are there.
    while (filled < sizeof bytes) {
        const ssize_t count = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("IceAutomationToken: no random bytes from the system");
        }
        filled += static_cast<std::size_t>(count);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof bytes);
    for (unsigned char byte : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    std::fill(bytes, bytes + sizeof bytes, 0);
    return text;
}

} // namespace

const char* const IceAutomationToken::kContextKey = "QxreceiverAutomation.Token";

IceAutomationToken::IceAutomationToken() : m_value(drawToken()) {}

IceAutomationToken::IceAutomationToken(const std::string& value) : m_value(value) {}

IceAutomationToken::~IceAutomationToken() = default;

bool IceAutomationToken::equalInConstantTime(const std::string& left, const std::string& right)
{
    if (left.size() != right.size())
        return false;
    // Differences are gathered with OR instead of returning at the first one, which would show in
    // the time taken how many characters matched.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    return difference == 0;
}

bool IceAutomationToken::admits(const Ice::Current& current)
{
    const Ice::Context::const_iterator entry = current.ctx.find(kContextKey);
    // An empty token admits no request, not even one whose entry is empty too.
    if (entry != current.ctx.end() && !m_value.empty() && equalInConstantTime(entry->second, m_value)) {
        keepOpen(current.con);
        return true;
    }
    warnOnce(current.con);
    return false;
}

void IceAutomationToken::warnOnce(const Ice::ConnectionPtr& connection)
{
    const Ice::Connection* key = connection.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_warned.insert(key).second)
            return;
    }
    // Nothing the peer sent goes to the log.
    QX_LOG_WARN("IceAutomationToken::admits: a request without the automation token was refused");
    // The null key stays in the set, so calls without a connection are warned about once in this
    // object's life.
    if (!connection)
        return;
    // Held weakly, so a long-lived connection does not keep the token object alive. The hook is
    // added after m_mutex is released: add may run it right here if the connection is gone, and
    // forget locks the same mutex.
    const std::weak_ptr<IceAutomationToken> self = weak_from_this();
    IceConnectionCloseHooks::add(connection, [self, key] {
        if (const std::shared_ptr<IceAutomationToken> alive = self.lock())
            alive->forget(key);
    });
}

void IceAutomationToken::keepOpen(const Ice::ConnectionPtr& connection)
{
    if (!connection)
        return;
    try {
        if (connection->getACM().close != Ice::CloseOff)
            connection->setACM(IceUtil::None, Ice::CloseOff, Ice::HeartbeatAlways);
    } catch (const Ice::LocalException&) {
        // Closed meanwhile.
    }
}

void IceAutomationToken::forget(const Ice::Connection* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_warned.erase(connection);
}

} // namespace KvrQxreceiver
