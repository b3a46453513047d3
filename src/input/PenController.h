#pragma once
// A state of a view's pen input.
#include <memory>

namespace Receiver {

class InputSystemFacade;
class PenEvent;

class PenController
{
public:
    explicit PenController(std::shared_ptr<InputSystemFacade> facade) : m_facade(std::move(facade)) {}
    virtual ~PenController() = default;

    // True when the event was passed on.
    virtual bool handlePenEvent(const PenEvent& event) = 0;

protected:
    const std::shared_ptr<InputSystemFacade>& facade() const { return m_facade; }

private:
    std::shared_ptr<InputSystemFacade> m_facade;
};

} // namespace Receiver
