/*
 * Shared lookups and small rules that let the property handlers work through a director that may
 * be null. The lookups then give null, an empty list or false, so callers can loop over the lists
 * without a check of their own. The other methods report errors, decide on time-out fields,
 * convert seconds and store text silently.
 */
#include "director/handlers/HandlerTargets.h"

#include "app/PropertyAccessors.h"
#include "director/IClipboardSubSession.h"
#include "director/IControlPanel.h"
#include "director/IDisplayViewWindow.h"
#include "director/IErrorReporter.h"
#include "director/IInputSystem.h"
#include "director/UIDirector.h"

#include <algorithm>
#include <limits>

namespace Receiver {

ISettingsPanel* HandlerTargets::panel(UIDirector* director)
{
    return director ? director->settingsPanel() : nullptr;
}

std::vector<IDisplayViewWindow*> HandlerTargets::displayWindows(UIDirector* director)
{
    return director ? director->getDisplayViewWindows() : std::vector<IDisplayViewWindow*>();
}

std::vector<QWidget*> HandlerTargets::displayViews(UIDirector* director)
{
    return director ? director->getDisplayViews() : std::vector<QWidget*>();
}

std::vector<std::shared_ptr<IInputSystem>> HandlerTargets::inputSystems(UIDirector* director)
{
    return director ? director->inputSystems() : std::vector<std::shared_ptr<IInputSystem>>();
}

std::vector<std::shared_ptr<IClipboardSubSession>> HandlerTargets::clipboardSessions(UIDirector* director)
{
    return director ? director->clipboardSessions() : std::vector<std::shared_ptr<IClipboardSubSession>>();
}

bool HandlerTargets::isClipboardAvailable(UIDirector* director)
{
    return director && director->isClipboardSupported();
}

void HandlerTargets::reportError(UIDirector* director, int code)
{
    IErrorReporter* errors = director ? director->errorReporter() : nullptr;
    if (!errors)
        return;
    // The director cannot be null here, since a null one has left errors null and returned above.
    IControlPanel* controlPanel = director->controlPanel();
    errors->reportError(code, controlPanel ? controlPanel->widget() : nullptr, true);
}

bool HandlerTargets::isAnySessionConnected(UIDirector* director)
{
    return director && director->isAnySessionConnected();
}

bool HandlerTargets::mayEnableTimeoutField(UIDirector* director)
{
    // A null director counts as no connected session, so the lock alone decides then.
    return !isAnySessionConnected(director) && getBoolProperty("Network.Timeout.IsMutable");
}

int HandlerTargets::secondsToMilliseconds(int seconds)
{
    // Widened before the multiplication, which could overflow int: 3000000 seconds make 3000000000
    // ms, held at 2147483647 where int has 32 bits.
    const long long ms = static_cast<long long>(seconds) * 1000;
    return static_cast<int>(
        std::clamp<long long>(ms, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void HandlerTargets::writeSilently(const char* key, const QString& text)
{
    Utilities::QProperty* property = getQProperty(key);
    // Must be undone on both ways out: left set after an exception, the suppression would also
    // mute later changes of this property.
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
