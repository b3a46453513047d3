#include "director/handlers/HandlerTargets.h"

#include "app/PropertyAccessors.h"
#include "app/UserProperties.h"
#include "core/Exception.h"
#include "core/Singleton.h"
#include "director/IClipboardSubSession.h"
#include "director/IControlPanel.h"
#include "director/IDeviceSubSessions.h"
#include "director/IDisplayViewWindow.h"
#include "director/IErrorReporter.h"
#include "director/IInputSystem.h"
#include "director/UIDirector.h"
#include "session/IReceiverSession.h"

#include <algorithm>
#include <limits>

namespace Receiver {

ISettingsPanel* HandlerTargets::panel(UIDirector* director)
{
    return director ? director->settingsPanel() : nullptr;
}

std::vector<IDisplayViewWindow*> HandlerTargets::displayWindows(UIDirector* director)
{
    std::vector<IDisplayViewWindow*> windows;
    if (!director)
        return windows;
    for (IReceiverSession* session : director->getSessions()) {
        try {
            if (IDisplayViewWindow* window = director->getDisplayViewWindow(session->getSessionNumber()))
                windows.push_back(window);
        } catch (const Utilities::Exception&) {
            // A session without a window (yet) has nothing to show.
        }
    }
    return windows;
}

std::vector<QWidget*> HandlerTargets::displayViews(UIDirector* director)
{
    return director ? director->getDisplayViews() : std::vector<QWidget*>();
}

std::vector<std::shared_ptr<IInputSystem>> HandlerTargets::inputSystems(UIDirector* director)
{
    std::vector<std::shared_ptr<IInputSystem>> systems;
    if (!director)
        return systems;
    for (IReceiverSession* session : director->getSessions())
        if (std::shared_ptr<IInputSystem> system = director->getInputSystem(session->getSessionNumber()))
            systems.push_back(std::move(system));
    return systems;
}

std::vector<std::shared_ptr<IClipboardSubSession>> HandlerTargets::clipboardSessions(UIDirector* director)
{
    std::vector<std::shared_ptr<IClipboardSubSession>> clipboards;
    if (!director)
        return clipboards;
    for (IReceiverSession* session : director->getSessions())
        if (std::shared_ptr<IClipboardSubSession> clipboard =
                director->clipboardSession(session->getSessionNumber()))
            clipboards.push_back(std::move(clipboard));
    return clipboards;
}

bool HandlerTargets::isClipboardAvailable(UIDirector* director)
{
    IDeviceSubSessions* devices = director ? director->deviceSubSessions() : nullptr;
    return devices && devices->isClipboardSupported();
}

void HandlerTargets::reportError(UIDirector* director, int code)
{
    IErrorReporter* errors = director ? director->errorReporter() : nullptr;
    if (!errors)
        return;
    IControlPanel* controlPanel = director->controlPanel();
    errors->reportError(code, controlPanel ? controlPanel->widget() : nullptr, true);
}

bool HandlerTargets::isAnySessionConnected(UIDirector* director)
{
    return director && director->isAnySessionConnected();
}

bool HandlerTargets::mayEnableTimeoutField(UIDirector* director)
{
    return !isAnySessionConnected(director) && getBoolProperty("Network.Timeout.IsMutable");
}

int HandlerTargets::secondsToMilliseconds(int seconds)
{
    const long long ms = static_cast<long long>(seconds) * 1000;
    return static_cast<int>(
        std::clamp<long long>(ms, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool HandlerTargets::isRegistered(const char* key)
{
    return Utilities::Singleton<UserProperties>::instance()->getProperty(UserProperties::makeKey(key)) !=
           nullptr;
}

void HandlerTargets::writeSilently(const char* key, const QString& text)
{
    Utilities::QProperty* property = getQProperty(key);
    property->setNotificationSuppressed(true);
    try {
        property->slotSetValue(text);
    } catch (...) {
        property->setNotificationSuppressed(false);
        throw;
    }
    property->setNotificationSuppressed(false);
}

} // namespace Receiver
