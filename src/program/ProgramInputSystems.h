#pragma once
// The input subsystem for the UI director: one input system per display
// view, built by the input system factory; the keyboard/mouse and pen device
// sessions given to the session's transport adapter once they exist.
#include "director/IInputSystems.h"

#include <map>
#include <mutex>

namespace Receiver {

class ProgramInputSystem;

class ProgramInputSystems : public IInputSystems
{
public:
    std::shared_ptr<IInputSystem> createInputSystem(int sessionId, QWidget* view) override;
    void removeTransportAdapter(int sessionId) override;
    AttachResult attachDeviceSessions(IReceiverSession& session) override;
    void setDisplayViews(const std::vector<QWidget*>& views) override;
    void hideStickyGestureNotifications() override;

private:
    std::mutex m_mutex;
    std::map<int, std::weak_ptr<ProgramInputSystem>> m_systems;
};

} // namespace Receiver
