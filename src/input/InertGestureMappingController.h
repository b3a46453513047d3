#pragma once
// The mapping controller while the program has no gesture recognizers: it
// registers, grabs and runs nothing and keeps only its two flags.
#include "input/IGestureMappingController.h"

namespace Receiver {

class InertGestureMappingController : public IGestureMappingController
{
public:
    void registerRecognizer(int gestureId, QGestureRecognizer* recognizer) override;
    void unregisterRecognizer(int) override {}
    void activateRecognizer(int) override {}
    void activateRecognizers() override {}
    void deactivateRecognizers() override {}
    int findGestureType(int) const override { return noGestureType; }
    void setResponse(int, Qt::GestureState, std::shared_ptr<IGestureResponse>) override {}
    bool gestureEvent(QGestureEvent*, const Utilities::Pixel::Point&) override { return false; }

    bool recognizersRegistered() const override { return m_recognizersRegistered; }
    void setRecognizersRegistered(bool registered) override { m_recognizersRegistered = registered; }
    bool active() const override { return m_active; }
    void setActive(bool active) override { m_active = active; }

private:
    bool m_recognizersRegistered = false;
    bool m_active = false;
};

} // namespace Receiver
