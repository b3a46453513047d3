#pragma once
// GUI-thread work of the plug-in session's addListener: connects the plug-in
// session's slots to the receiver session's notifications.
#include "plugins/PluginSessionWorkObject.h"

namespace Receiver {

class ReceiverPluginSession;

class AddListenerObject : public PluginSessionWorkObject
{
public:
    // The target outlives the call (its caller waits for the work).
    AddListenerObject(IPluginDirector* director, int sessionNumber, ReceiverPluginSession* target);

protected:
    ~AddListenerObject() override;
    void run() override;

private:
    ReceiverPluginSession* const m_target;
};

} // namespace Receiver
