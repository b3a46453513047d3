#pragma once
// The director-side property handlers as the UI director calls them (GUI
// thread only). A handler is named by its class name, for example
// "ImageCodecQualityHandler".
namespace Receiver {

class IDisplayViewWindow;

class IDirectorHandlers
{
public:
    virtual ~IDirectorHandlers() = default;
    // Applies the setting's current value: update state 2, updateDomain,
    // updateUi, update state 0.
    virtual void applyValue(const char* handler, const char* key) = 0;
    // enableUi with the lock's value.
    virtual void enableUi(const char* handler, bool enabled) = 0;
    // Binds every handler to its setting and applies all values once.
    virtual void bindPropertyHandlers() = 0;
    virtual void unbindPropertyHandlers() = 0;
    // Applies the window-level settings to a new display window.
    virtual void applyDisplayViewWindowSettings(IDisplayViewWindow* window) = 0;
};

} // namespace Receiver
