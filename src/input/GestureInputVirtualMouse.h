#pragma once
// The touchpad-like gesture state of the virtual mouse: one finger moves a
// virtual cursor and clicks happen where that cursor is; a four-finger tap
// switches back to direct touch. User mappings play no part here.
#include "input/GestureMappingState.h"

namespace Receiver {

class GestureInputVirtualMouse : public GestureMappingState
{
public:
    GestureInputVirtualMouse(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                             const GestureMappingParts& parts = GestureMappingParts::standard());
    // Unregisters every recognizer this state registered.
    ~GestureInputVirtualMouse() override;

    void updateVirtualMouseState(bool on) override;
    void changeVirtualMouseState() override;

private:
    void createResponses() override;
    void registerMappingRecognizers() override;
};

} // namespace Receiver
