#pragma once
// The gesture states of one view as the input system's factory wires them
// (mapping mode, virtual mouse, ignored, their stack and the router
// operator), with counted recognizers, the mapping controllers kept to be
// looked at and a scripted gesture mapping installed, of three gestures the
// direct-touch table has no recognizer for and one it has (the two-finger
// tap). No input system: the states run without a facade.
#include "display/InputRouter.h"
#include "input/GestureControllerStack.h"
#include "input/GestureInputIgnored.h"
#include "input/GestureInputMappingMode.h"
#include "input/GestureInputVirtualMouse.h"
#include "input/GestureMappingController.h"
#include "input/GestureMappingParts.h"
#include "input/GestureResponseFactory.h"
#include "input/InputRouterOperator.h"
#include "support/CountedGestureRecognizer.h"
#include "support/ScriptedGestureMapping.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace QxInputTest {

class GestureStatesOfOneView
{
public:
    explicit GestureStatesOfOneView(QWidget* view)
    {
        using namespace Receiver;
        GestureMappingParts parts;
        parts.makeController = [this](const std::shared_ptr<InputSystemFacade>& facade, QWidget* widget,
                                      GestureMappingState& owner) {
            auto controller = std::make_shared<GestureMappingController>(facade, widget, &owner);
            controllers.push_back(controller.get());
            return controller;
        };
        parts.recognizers = std::make_shared<QxTest::CountedGestureFactory>();
        parts.responses = std::make_shared<GestureResponseFactory>();
        m_mappingMode = std::make_shared<GestureInputMappingMode>(nullptr, view, parts);
        m_virtualMouse = std::make_shared<GestureInputVirtualMouse>(nullptr, view, parts);
        m_ignored = std::make_shared<GestureInputIgnored>(nullptr, view);
        m_stack = std::make_shared<GestureControllerStack>(nullptr, view);
        m_operator.setGestureInputMappingMode(m_mappingMode);
        m_operator.setGestureInputVirtualMouse(m_virtualMouse);
        m_operator.setGestureInputIgnored(m_ignored);
        m_operator.setGestureControllerStack(m_stack);

        QxTest::ScriptedGestureMapping& mapping = *m_installed.mapping;
        mapping.map("ThreeFingerSwipeUp", "SwipeUp", 3,
                    QxTest::action("Copy", false, {{17, "Down"}, {67, "Down"}, {67, "Up"}, {17, "Up"}}));
        mapping.map("ThreeFingerTap", "Tap", 3, QxTest::action("Escape", false, {{27, "Down"}, {27, "Up"}}));
        mapping.map("OneFingerPress", "Press", 1, QxTest::action("Shift", true, {{16, "Down"}}));
        mapping.map("TwoFingerTap", "Tap", 2, QxTest::action("Enter", false, {{13, "Down"}, {13, "Up"}}));
    }

    // The first activation: the mapping mode as a connection starts it, the
    // mappings loaded, the virtual mouse on once and off again.
    void activate()
    {
        m_stack->push(m_mappingMode);
        reload();
        switchOnce();
    }
    void switchOnce()
    {
        m_operator.enableVirtualMouse();
        m_operator.disableVirtualMouse();
    }
    void reload() { m_operator.reloadGestureMappings(); }

    // Whether both states registered their recognizers.
    bool bothStatesRegistered() const
    {
        return controllers.size() == 2 && controllers[0]->recognizersRegistered() &&
               controllers[1]->recognizersRegistered();
    }
    // Gesture types the controllers hold.
    int typesRegistered() const
    {
        int types = 0;
        for (const Receiver::GestureMappingController* controller : controllers)
            types += int(controller->recognizerIds().size());
        return types;
    }

    // Mapping mode's first, then the virtual mouse's.
    std::vector<const Receiver::GestureMappingController*> controllers;

private:
    QxTest::InstalledGestureMapping m_installed;
    std::shared_ptr<Receiver::GestureInputMappingMode> m_mappingMode;
    std::shared_ptr<Receiver::GestureInputVirtualMouse> m_virtualMouse;
    std::shared_ptr<Receiver::GestureInputIgnored> m_ignored;
    std::shared_ptr<Receiver::GestureControllerStack> m_stack;
    Receiver::InputRouterOperator m_operator{std::make_shared<Receiver::InputRouter>()};
};

} // namespace QxInputTest
