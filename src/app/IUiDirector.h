#pragma once
// The user interface's central controller as the application object drives it
// through start-up and shutdown.
#include <string>
#include <vector>

namespace Receiver {

class IUiDirector
{
public:
    virtual ~IUiDirector() = default;

    // Creates and starts the plug-in controller thread.
    virtual void startPluginController() = 0;
    // The Sender host names read from the directory, for the prepared sessions.
    virtual void setHostnames(const std::vector<std::string>& hostnames) = 0;
    // Connects every prepared session.
    virtual void connectAll() = 0;
    // Disconnects every session at once (reason 3).
    virtual void disconnectAll() = 0;
    // At the end, before the automation server goes: every session's calls
    // to the Sender are cut and its threads end (IReceiverSession::retire),
    // so that an automation request waiting inside a session returns at
    // once. The sessions themselves go with the director.
    virtual void retireSessions() {}
    // Shows and activates the main window.
    virtual void showMainWindow() = 0;
    // As an active object: connects its property handlers' change signals.
    virtual void activate() = 0;
    // Disconnects them again.
    virtual void deactivate() = 0;
};

} // namespace Receiver
