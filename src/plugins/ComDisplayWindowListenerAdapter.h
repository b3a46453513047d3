#pragma once
// Passes a display window's events to a plug-in's COM listener, queued on
// the command thread of the plug-in's object family; the GUI thread that
// reports them never waits for the plug-in.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IDisplayWindowListener.h"

#include <memory>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class ComDisplayWindowListenerAdapter : public IDisplayWindowListener
{
public:
    // Holds a reference on the listener (none for null: its events are dropped).
    ComDisplayWindowListenerAdapter(ICoDisplayWindowListener* listener,
                                    std::shared_ptr<Utilities::CommandThread> commandThread);
    ~ComDisplayWindowListenerAdapter() override;

    ComDisplayWindowListenerAdapter(const ComDisplayWindowListenerAdapter&) = delete;
    ComDisplayWindowListenerAdapter& operator=(const ComDisplayWindowListenerAdapter&) = delete;

    void onShow() override;
    void onHide() override;
    void onResize() override;
    void onMove() override;
    void onRescale() override;

private:
    ICoDisplayWindowListener* m_listener;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
