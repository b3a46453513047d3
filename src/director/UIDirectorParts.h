#pragma once
// What the UI director is built with: the subsystems it drives, each behind
// its interface. The program's binding fills them (ProgramDirectorParts);
// tests hand in recording doubles.
#include <cstdint>
#include <functional>
#include <memory>

namespace Utilities {
class IKeloUdpStatisticsAccumulator;
class IKeloUdpStatisticsProvider;
} // namespace Utilities

namespace Receiver {

class ICredentialPrompts;
class IDeviceSubSessions;
class IDirectorCommandFactory;
class IDirectorHandlers;
class UIDirector;
class IDirectorUi;
class IDisplayViewWindowFactory;
class IErrorReporter;
class IInputSystems;
class IPluginHost;
class ISessionServices;

struct UIDirectorParts
{
    std::shared_ptr<ISessionServices> sessions;
    std::shared_ptr<IDisplayViewWindowFactory> windows;
    std::shared_ptr<IDirectorUi> ui;
    std::shared_ptr<IDirectorCommandFactory> commands;
    std::shared_ptr<IErrorReporter> errors;
    std::shared_ptr<IDirectorHandlers> handlers;
    // Builds the handlers for the director being constructed; used when
    // handlers is empty.
    std::function<std::shared_ptr<IDirectorHandlers>(UIDirector&)> makeHandlers;
    std::shared_ptr<IInputSystems> input;
    std::shared_ptr<IDeviceSubSessions> devices;
    std::shared_ptr<IPluginHost> plugins;
    std::shared_ptr<ICredentialPrompts> prompts;
    std::shared_ptr<Utilities::IKeloUdpStatisticsProvider> udpStatisticsProvider;
    std::shared_ptr<Utilities::IKeloUdpStatisticsAccumulator> udpStatisticsAccumulator;
    // Renews the enterprise directory's service session; throws on failure.
    std::function<void()> renewEnterpriseSession;
    // Monotonic milliseconds for the statistics interval; a steady clock when empty.
    std::function<int64_t()> statsClock;
};

} // namespace Receiver
