#pragma once
// The authentication of a session with a real Sender: the security context
// the Sender's methods call for, the Sender's id, the call-back servant for
// the session's display model and the proxy container, whose init runs the
// context's exchange and fetches the Sender's proxies. On success everything
// goes to the session (ReceiverSession::setAuthenticated); a failure becomes
// its result code and leaves nothing behind. Cancelling closes the pending
// context's connection to the Sender, and the connection of each call made
// before the context exists (the security interface's cast, its plug-ins and
// methods, the Sender's id) and of the calls on the Sender's main interface
// that fetch its proxies, so that a call waiting on one (such as Authorize)
// fails at once. A call-back servant may outlive the runner and the session
// while the Sender holds a call in it: it reaches the session only through
// the session's call gate and keeps the display model the runner owns, so
// nothing waits for it.
//
//   environment.makeAuthenticationRunner = [&](Receiver::ReceiverSession& s) {
//       return std::make_shared<Receiver::SenderAuthenticationRunner>(s, displayModel);
//   };
#include "session/AuthenticationRunner.h"
#include "session/GuiThreadModelReference.h"
#include "session/SenderCallWatch.h"

#include <Ice/Connection.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SecurityNS {
class ReceiverSecurityContext;
}

namespace Receiver {

class DisplayModel;
class IceFacade;
class ReceiverSession;

class SenderAuthenticationRunner : public AuthenticationRunner
{
public:
    // Uses the process-wide Ice facade.
    SenderAuthenticationRunner(ReceiverSession& session, DisplayModel& displayModel);
    SenderAuthenticationRunner(ReceiverSession& session, DisplayModel& displayModel, IceFacade& facade);
    // Keeps the display model as long as the runner lives (and each
    // call-back servant it makes, as long as that lives); a null model
    // throws std::invalid_argument.
    SenderAuthenticationRunner(ReceiverSession& session, std::shared_ptr<DisplayModel> displayModel);
    SenderAuthenticationRunner(ReceiverSession& session, std::shared_ptr<DisplayModel> displayModel,
                               IceFacade& facade);
    ~SenderAuthenticationRunner() override;

    AuthenticationResult reauthenticate(const std::string& host, int port, const std::string& cookie) override;

protected:
    AuthenticationResult authenticate(const std::string& host, int port) override;
    void cancelPending() override;

private:
    class PendingContext;

    AuthenticationResult run(const std::string& host, int port, const std::string& cookie);

    ReceiverSession& m_session;
    // The runner's last owner may go on the session's connect thread, whose
    // thread object outlives the session: the GUI thread drops the model.
    GuiThreadModelReference m_ownedDisplayModel;
    DisplayModel& m_displayModel;
    IceFacade& m_facade;

    // The context of the authentication under way, for cancelPending.
    std::mutex m_pendingMutex;
    SecurityNS::ReceiverSecurityContext* m_pending = nullptr;
    // The authentication's calls before the context and the container's
    // fetches of the Sender's proxies, for cancelPending.
    SenderCallWatch m_calls{"SenderAuthenticationRunner"};
};

} // namespace Receiver
