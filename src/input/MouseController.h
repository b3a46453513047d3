#pragma once
// A state of a view's mouse input: what happens to native messages, Qt mouse
// and wheel events, and pointer synchronisation.
#include "display/IViewMouseController.h"

#include <cstdint>
#include <memory>

namespace Receiver {

class InputSystemFacade;

class MouseController : public IViewMouseController
{
public:
    explicit MouseController(std::shared_ptr<InputSystemFacade> facade) : m_facade(std::move(facade)) {}

protected:
    const std::shared_ptr<InputSystemFacade>& facade() const { return m_facade; }

private:
    std::shared_ptr<InputSystemFacade> m_facade;
};

} // namespace Receiver
