#include "session/SenderAuthenticationRunner.h"

#include "app/IceExceptionText.h"
#include "app/IceFacade.h"
#include "core/Log.h"
#include "session/AuthenticationOutcome.h"
#include "session/ProxyContainer.h"
#include "session/ReceiverImpl.h"
#include "session/ReceiverSession.h"
#include "session/SecurityContextCreation.h"

#include <QObject>

#include <memory>
#include <stdexcept>

namespace Receiver {

namespace {

std::shared_ptr<DisplayModel> required(std::shared_ptr<DisplayModel> displayModel)
{
    if (!displayModel)
        throw std::invalid_argument("SenderAuthenticationRunner: no display model for the call-back servant");
    return displayModel;
}

// Prompts and progress of the context reach the session's slots on the
// authentication thread, which waits for the answers.
void connectToSession(SecurityNS::ReceiverSecurityContext& context, ReceiverSession& session)
{
    using Context = SecurityNS::ReceiverSecurityContext;
    const Qt::ConnectionType direct = Qt::DirectConnection;
    QObject::connect(&context, qOverload<bool&>(&Context::signalGetUsernamePassword), &session,
                     [&session](bool& result) { session.slotGetUsernamePassword(result); }, direct);
    QObject::connect(&context, qOverload<bool&, std::string&, std::string&>(&Context::signalGetUsernamePassword),
                     &session,
                     [&session](bool& result, std::string& user, std::string& password) {
                         session.slotGetUsernamePassword(result, user, password);
                     },
                     direct);
    QObject::connect(&context, &Context::signalGetNewPassword, &session,
                     [&session](std::string host, bool& result, std::string& user, std::string& oldPassword,
                                std::string& newPassword) {
                         session.slotGetNewPassword(host, result, user, oldPassword, newPassword);
                     },
                     direct);
    QObject::connect(&context, &Context::signalPasswordChangeRequired, &session,
                     [&session] { session.slotPasswordChangeRequired(); }, direct);
    QObject::connect(&context, &Context::signalPasswordChangeFailure, &session,
                     [&session] { session.slotPasswordChangeFailure(); }, direct);
    QObject::connect(&context, &Context::signalNewPasswordTooShort, &session,
                     [&session] { session.slotNewPasswordTooShort(); }, direct);
    QObject::connect(&context, &Context::signalOldPasswordInvalid, &session,
                     [&session] { session.slotOldPasswordInvalid(); }, direct);
    QObject::connect(&context, &Context::signalStatusAuthenticating, &session,
                     [&session] { session.slotStatusAuthenticating(); }, direct);
    QObject::connect(&context, &Context::signalStatusAuthorizing, &session,
                     [&session] { session.slotStatusAuthorizing(); }, direct);
    QObject::connect(&context, &Context::signalStatusAuthenticated, &session,
                     [&session] { session.slotStatusAuthenticated(); }, direct);
    QObject::connect(&context, &Context::signalStatusAuthorized, &session,
                     [&session] { session.slotStatusAuthorized(); }, direct);
}

} // namespace

// The context of the authentication under way, reachable by cancelPending
// from its construction until release (or its end). A cancel asked before
// it was made closes its connection at once.
class SenderAuthenticationRunner::PendingContext
{
public:
    PendingContext(SenderAuthenticationRunner& runner, SecurityNS::ReceiverSecurityContext& context)
        : m_runner(runner)
    {
        std::lock_guard<std::mutex> lock(m_runner.m_pendingMutex);
        m_runner.m_pending = &context;
        if (m_runner.isCancelled())
            cut(context);
    }
    ~PendingContext() { release(); }
    PendingContext(const PendingContext&) = delete;
    PendingContext& operator=(const PendingContext&) = delete;

    void release()
    {
        std::lock_guard<std::mutex> lock(m_runner.m_pendingMutex);
        m_runner.m_pending = nullptr;
    }

    // The Sender is not asked to close the context on a connection that is
    // gone; the call waiting on it fails.
    static void cut(SecurityNS::ReceiverSecurityContext& context)
    {
        context.setSenderReachable(false);
        try {
            context.closeSenderConnection();
        } catch (const std::exception& e) {
            QX_LOG_DEBUG("SenderAuthenticationRunner: closing the Sender connection: " << e.what());
        }
    }

private:
    SenderAuthenticationRunner& m_runner;
};

SenderAuthenticationRunner::SenderAuthenticationRunner(ReceiverSession& session, DisplayModel& displayModel)
    : SenderAuthenticationRunner(session, displayModel, *IceFacade::instance())
{
}

SenderAuthenticationRunner::SenderAuthenticationRunner(ReceiverSession& session, DisplayModel& displayModel,
                                                       IceFacade& facade)
    : m_session(session), m_displayModel(displayModel), m_facade(facade)
{
}

SenderAuthenticationRunner::SenderAuthenticationRunner(ReceiverSession& session,
                                                       std::shared_ptr<DisplayModel> displayModel)
    : SenderAuthenticationRunner(session, std::move(displayModel), *IceFacade::instance())
{
}

SenderAuthenticationRunner::SenderAuthenticationRunner(ReceiverSession& session,
                                                       std::shared_ptr<DisplayModel> displayModel,
                                                       IceFacade& facade)
    : m_session(session), m_ownedDisplayModel(required(std::move(displayModel))),
      m_displayModel(*m_ownedDisplayModel.get()), m_facade(facade)
{
}

SenderAuthenticationRunner::~SenderAuthenticationRunner()
{
    // The thread may still use the display model this runner keeps. A
    // call-back servant that a call still holds keeps the model itself and
    // no longer reaches the session once it has begun to go: nothing to
    // wait for.
    join();
}

void SenderAuthenticationRunner::cancelPending()
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (m_pending)
            PendingContext::cut(*m_pending);
    }
    m_calls.cancel();
}

AuthenticationResult SenderAuthenticationRunner::authenticate(const std::string& host, int port)
{
    return run(host, port, std::string());
}

AuthenticationResult SenderAuthenticationRunner::reauthenticate(const std::string& host, int port,
                                                                const std::string& cookie)
{
    return run(host, port, cookie);
}

AuthenticationResult SenderAuthenticationRunner::run(const std::string& host, int port, const std::string& cookie)
{
    // Every call to the Sender can be cut from the moment its connection
    // exists, before the context does too. A cancel asked before this run
    // began (the runner's flag, set before its calls are cut) holds for it.
    m_calls.reset();
    if (isCancelled())
        m_calls.cancel();
    struct WatchEnd
    {
        SenderCallWatch& calls;
        ~WatchEnd() { calls.clear(); }
    } watchEnd{m_calls};
    const SenderCallCut watch = m_calls.cut();
    try {
        std::unique_ptr<SecurityNS::ReceiverSecurityContext> context = createSecurityContext(
            m_facade, host, static_cast<unsigned int>(port), m_session.getAuthenticatorId(), cookie, watch);
        PendingContext pending(*this, *context);
        const std::string senderId = m_facade.getIdOfSender(host, static_cast<unsigned int>(port), watch);

        // Ice owns the servant through its registration; until then the
        // container alone holds it.
        ReceiverImpl* servant = new ReceiverImpl(m_session, m_displayModel);
        servant->keepDisplayModel(m_ownedDisplayModel.get());
        auto container = std::make_unique<ProxyContainer>(m_facade);
        servant->setProxyContainer(container.get());
        container->setHostAndPort(host, port);
        container->setReceiverImpl(servant);
        connectToSession(*context, m_session);
        // The authentication's calls, and those of the container, go out
        // through this run's cut, through a router too.
        context->setCallCut(watch);
        container->setCallCut(watch);
        container->init(*context);
        // From here on the session cancels through its own proxies and context.
        container->setCallCut(SenderCallCut());
        context->setCallCut(SenderCallCut());

        // The session's reference goes before the container is deleted.
        IceUtil::Handle<ReceiverImpl> handle(servant);
        std::shared_ptr<IReceiverCallbacks> callbacks(servant, [handle](IReceiverCallbacks*) mutable {
            handle = nullptr;
        });
        // From here on the session cancels through its own context.
        pending.release();
        m_session.setAuthenticated(std::move(context), senderId, std::move(callbacks), std::move(container));
        return AuthenticationResult{};
    } catch (...) {
        return authenticationOutcome(std::current_exception(), host);
    }
}

} // namespace Receiver
