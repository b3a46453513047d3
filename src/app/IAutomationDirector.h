#pragma once
// What the automation servers need of the UI director: sessions made,
// connected and dropped on the GUI thread, and the control panel and error
// dialogs switched from any thread. The director that the application holds
// implements it:
//
//   auto* director = dynamic_cast<Receiver::IAutomationDirector*>(application->getUiDirector());
#include <string>

namespace Receiver {

class IReceiverSession;

class IAutomationDirector
{
public:
    virtual ~IAutomationDirector() = default;

    // GUI thread: a new session registered with the director.
    virtual IReceiverSession* createSession() = 0;
    // GUI thread: connects the session to the Sender at the address; throws
    // when the session is connecting already.
    virtual void connectToSender(IReceiverSession* session, const std::string& address) = 0;
    // GUI thread: the director forgets the session and its windows.
    virtual void destroySession(IReceiverSession* session) = 0;
    // Any thread.
    virtual void showControlPanel() = 0;
    virtual void hideControlPanel() = 0;
    virtual void showErrorDialogs() = 0;
    virtual void hideErrorDialogs() = 0;
};

} // namespace Receiver
