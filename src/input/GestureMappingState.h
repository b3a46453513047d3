#pragma once
// A gesture state that acts on touch gestures through a mapping controller:
// on every activation it fills the controller's response table, registers
// its recognizers (once) and grabs them on the view; on deactivation it
// releases them. The concrete states decide the table and the recognizers,
// and which way their virtual-mouse toggle switches.
#include "input/GestureController.h"
#include "input/GestureMappingParts.h"

#include <QtCore/qnamespace.h>

namespace Receiver {

class IGestureMappingController;
class IGestureResponse;
class IGestureResponseFactory;

class GestureMappingState : public GestureController
{
public:
    GestureMappingState(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                        const GestureMappingParts& parts);
    ~GestureMappingState() override;
    using GestureController::gestureEvent;

    void onControllerActivated() override;
    void onControllerDeactivated() override;
    bool touchEvent(QEvent* event, const Utilities::Pixel::Point& cursor) override;
    bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) override;
    // Run by the virtual-mouse toggle response: asks the view, by a posted
    // event, to switch the virtual mouse.
    virtual void changeVirtualMouseState() = 0;

protected:
    virtual void createResponses() = 0;
    virtual void registerMappingRecognizers() = 0;

    IGestureMappingController& controller() const { return *m_controller; }
    IGestureResponseFactory& responses() const { return *m_responses; }
    // Registers the gesture id with a new recognizer of the factory's id.
    void registerRecognizer(int gestureId, int factoryId);
    void setResponse(int gestureId, Qt::GestureState state, std::shared_ptr<IGestureResponse> response);
    // Posts the switch to the view (1 on, 0 off); handled on the GUI thread.
    void postVirtualMouseEvent(int value);

private:
    std::shared_ptr<IGestureMappingController> m_controller;
    std::shared_ptr<IGestureRecognizerFactory> m_recognizers;
    std::shared_ptr<IGestureResponseFactory> m_responses;
};

} // namespace Receiver
