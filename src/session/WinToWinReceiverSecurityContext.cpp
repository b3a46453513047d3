/*
 * Authenticates the local user to the Sender by exchanging security tokens until the local client
 * reports completion. openContext() has to come first, since it obtains the context's identity
 * from the Sender and creates the record that authenticate() checks. authenticate() then repeats
 * exchangeOnePass(): each pass feeds the Sender's last reply, kept in m_input, to the client and
 * sends what the client produces. Token buffers are borrowed with takeBuffer() and have to go back
 * through giveBack().
 */
#include "session/WinToWinReceiverSecurityContext.h"

#include "app/IceProxyBuilder.h"
#include "core/Log.h"
#include "session/BadSecurityContextException.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"
#include "session/WinToWinSecurityContextRecord.h"

#include <Ice/Ice.h>

#include <QString>

#include <ios>
#include <sstream>
#include <utility>

namespace SecurityNS {

namespace {

using Platform::SspiClient;

// Gives a status in decimal and hexadecimal: 16 becomes "16 (0x10)" and -1 becomes "-1
// (0xffffffff)". The decimal form is written first because std::hex stays in force for what
// follows it.
std::string statusText(std::int32_t status)
{
    std::ostringstream text;
    text << status << " (0x" << std::hex << static_cast<std::uint32_t>(status) << ")";
    return text.str();
}

} // namespace

WinToWinReceiverSecurityContext::WinToWinReceiverSecurityContext(const std::string& hostname,
                                                                 const ISenderSecurityIntfPrx& proxy,
                                                                 std::unique_ptr<Platform::SspiClient> client)
    : ReceiverSecurityContext(hostname, proxy), SecurityContext(std::move(client))
{
    QX_LOG_DEBUG("WinToWinReceiverSecurityContext::WinToWinReceiverSecurityContext - OS: Linux");
}

WinToWinReceiverSecurityContext::~WinToWinReceiverSecurityContext()
{
    // An exchange that stopped halfway can still hold the Sender's last reply.
    releaseInput();
}

void WinToWinReceiverSecurityContext::releaseInput()
{
    giveBack(m_input);
    // Clearing the pointer prevents a second return of the same buffer, and a null m_input tells
    // the next pass that there is no token from the Sender.
    m_input = nullptr;
}

void WinToWinReceiverSecurityContext::openContext()
{
    std::string text;
    const SecurityStatus status =
        callSender([&](const Ice::CallbackPtr& done) { return m_securityProxy->begin_OpenContext(done); },
                   [&](const Ice::AsyncResultPtr& call) { return m_securityProxy->end_OpenContext(text, call); });
    if (status != Success) {
        QX_LOG_ERROR("WinToWinReceiverSecurityContext::openContext: securityStatus != OK.");
        throw BadSenderSecurityContextException(status);
    }
    const std::string address =
        Utilities::IceProxyBuilder::getLocalIpAddressFromConnection(m_securityProxy->ice_getConnection());
    // The record replaces that of an earlier context, so authenticate() judges only the new one.
    m_contextRecord.reset(new WinToWinSecurityContextRecord(Ice::stringToIdentity(text),
                                                            QString::fromStdString(address).toStdWString()));
    // A new context on the Sender starts a new exchange.
    releaseInput();
    m_client->deleteSecurityContext();
    QX_LOG_DEBUG("WinToWinReceiverSecurityContext::openContext - Opened context#: " << text);
}

void WinToWinReceiverSecurityContext::authenticateFirst()
{
    if (canUseGlobalCredentials()) {
        authenticateGlobalCredentials();
        return;
    }
    authenticate();
}

bool WinToWinReceiverSecurityContext::authenticate()
{
    // There is no record until openContext() has succeeded.
    if (!m_contextRecord)
        throw BadSenderSecurityContextException(0);
    // A pass that returns has either marked the record authenticated or stored a reply in m_input
    // for the next pass; failures leave the loop as exceptions.
    while (!m_contextRecord->isAuthenticated()) {
        try {
            exchangeOnePass();
        } catch (const Utilities::Exception& e) {
            QX_LOG_ERROR("WinToWinReceiverSecurityContext::authenticateWindowsCredentials " << e.what());
            throw;
        }
    }
    return true;
}

void WinToWinReceiverSecurityContext::exchangeOnePass()
{
    TokenBuffer* output = takeBuffer();
    std::int32_t status = SspiClient::statusOk;
    try {
        // The check sits inside the try so that running out of buffers is logged and also releases
        // the pending input.
        if (!output)
            throw BadSecurityContextException("no free token buffer");
        std::vector<std::uint8_t> input;
        if (m_input)
            input.assign(m_input->data.begin(), m_input->data.begin() + m_input->length);
        std::vector<std::uint8_t> token;
        // The target has the host-based service form: for the hostname "server1" it is
        // "host@server1". The input is empty on the first pass.
        status = m_client->initializeSecurityContext("host@" + m_hostname, input, token, TokenBuffer::capacity);
        // Negative statuses are failures; the non-negative ones say how the exchange goes on.
        if (status < 0)
            throw BadSecurityContextException("InitializeSecurityContext failed - " + std::to_string(status));
        if (token.size() > TokenBuffer::capacity)
            throw BadSecurityContextException("InitializeSecurityContext wrote " + std::to_string(token.size()) +
                                              " bytes");
        QX_LOG_DEBUG("WinToWinReceiverSecurityContext::authenticate - InitializeSecurityContext returned: "
                     << statusText(status));
        // Completion has to come before the copy into the output buffer, since it works on the
        // token itself; the size is therefore checked again afterwards.
        if (status == SspiClient::statusCompleteNeeded || status == SspiClient::statusCompleteAndContinue) {
            const std::int32_t completed = m_client->completeAuthToken(token);
            if (completed != 0 || token.size() > TokenBuffer::capacity)
                throw BadSecurityContextException("CompleteAuthToken failed - " + std::to_string(completed));
        }
        const bool known = status == SspiClient::statusOk || status == SspiClient::statusContinueNeeded ||
                           status == SspiClient::statusCompleteNeeded ||
                           status == SspiClient::statusCompleteAndContinue;
        // An unlisted status is fatal only without a token. With one, the token is still sent and
        // the loop goes on with the reply.
        if (!known && token.empty())
            throw BadSecurityContextException("InitializeSecurityContext returned an unexpected status " +
                                              statusText(status));
        std::copy(token.begin(), token.end(), output->data.begin());
        output->length = token.size();
    } catch (const Utilities::Exception& e) {
        QX_LOG_ERROR("WinToWinReceiverSecurityContext::authenticate " << e.what());
        // Both buffers go back, so a failed pass keeps none of them.
        giveBack(output);
        releaseInput();
        throw;
    }

    // A finished client can still have a last token for the Sender. With statusOk and 40 bytes the
    // token is sent before the record is marked; with statusOk and 0 bytes no call is made.
    const bool send = status == SspiClient::statusContinueNeeded ||
                      status == SspiClient::statusCompleteAndContinue || output->length > 0;
    if (send) {
        ISecurityToken token;
        token.data.assign(output->data.begin(), output->data.begin() + output->length);
        // The token now lives in the message, so both buffers are returned before the wait for the
        // Sender. Clearing output keeps the later giveBack() from returning it twice.
        giveBack(output);
        output = nullptr;
        releaseInput();
        ISecurityToken reply;
        const std::string id = contextId();
        const SecurityStatus answer = callSender(
            [&](const Ice::CallbackPtr& done) {
                return m_securityProxy->begin_AuthenticateWindowsCredentials(id, token, done);
            },
            [&](const Ice::AsyncResultPtr& call) {
                return m_securityProxy->end_AuthenticateWindowsCredentials(reply, call);
            });
        // A denied logon gets its own exception type, so that callers can tell it from other
        // failures of the Sender.
        if (answer == LogonDenied) {
            QX_LOG_DEBUG("WinToWinReceiverSecurityContext::authenticate - Authentication denied.");
            throw NotAuthenticatedException(1);
        }
        if (answer != Success)
            throw BadSenderSecurityContextException(answer);
        // The reply is copied into a buffer of fixed capacity, so a longer one has to be rejected
        // first.
        if (reply.data.size() > TokenBuffer::capacity)
            throw BadSecurityContextException("the Sender's token of " + std::to_string(reply.data.size()) +
                                              " bytes is longer than " + std::to_string(TokenBuffer::capacity));
        m_input = takeBuffer();
        std::copy(reply.data.begin(), reply.data.end(), m_input->data.begin());
        m_input->length = reply.data.size();
    }
    // statusCompleteNeeded counts as finished because completeAuthToken() has already run. If a
    // last token was sent, the Sender has accepted it by now, since other answers threw above.
    if (status == SspiClient::statusOk || status == SspiClient::statusCompleteNeeded) {
        m_contextRecord->setAuthenticated();
        // The mechanism proved the local user: the record answers for that user.
        if (auto* record = dynamic_cast<WinToWinSecurityContextRecord*>(m_contextRecord.get())) {
            const Platform::UserToken token = Platform::UserToken::ofCurrentUser();
            record->setUsername(QString::fromStdString(token.userName));
            record->attachToken(token);
        }
        // Here output is either null, if a token was sent, or the buffer left empty. A reply to
        // the last token is not needed any more.
        giveBack(output);
        releaseInput();
        return;
    }
    // m_input is kept on this path, because the next pass reads the Sender's reply from it.
    giveBack(output);
}

} // namespace SecurityNS

#include "moc_WinToWinReceiverSecurityContext.cpp"
