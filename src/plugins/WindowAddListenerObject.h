#pragma once
// GUI-thread work of the plug-in display window's addListener: connects the
// session's display window's notices to the plug-in window object.
#include "plugins/PluginSessionWorkObject.h"

namespace Receiver {

class ReceiverPluginDisplayWindow;

class WindowAddListenerObject : public PluginSessionWorkObject
{
public:
    // The target outlives the call (its caller waits for the work).
    WindowAddListenerObject(IPluginDirector* director, int sessionNumber,
                            ReceiverPluginDisplayWindow* target);

protected:
    ~WindowAddListenerObject() override;
    void run() override;

private:
    ReceiverPluginDisplayWindow* const m_target;
};

} // namespace Receiver
