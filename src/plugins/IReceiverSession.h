#pragma once
// A receiver session for a plug-in: adds its one listener and its display
// window to the session's base.
#include "plugins/ISession.h"

namespace KvrPlugin {

class IDisplayWindow;
class IReceiverSessionListener;

class IReceiverSession : public ISession
{
public:
    ~IReceiverSession() override = default;
    // Replaces the held listener.
    virtual void addListener(boost::shared_ptr<IReceiverSessionListener> listener) = 0;
    virtual boost::shared_ptr<IDisplayWindow> getDisplayWindow() = 0;
};

} // namespace KvrPlugin
