#pragma once
// Records the custom action of one gesture: collects key events, then stores
// the action through the mapping facade and maps the gesture to it. New
// actions are named "Action" followed by the next free number; a gesture
// already mapped to a numbered action keeps that name.
#include "gestures/Action.h"
#include "gestures/Gesture.h"

#include <memory>
#include <string>

namespace Receiver {

class GestureToActionMappingFacade;

class ActionRecorder
{
public:
    // The gesture takes the name of the mapping's gesture of that type and
    // finger count (the stored spelling), else "<fingers>-Finger <type>".
    ActionRecorder(const std::string& gestureType, int numberOfFingers);
    virtual ~ActionRecorder();

    void beginEdit();
    void addKeyEvent(int key, bool down);
    void clearKeyEvents();
    void setSticky(bool sticky);
    void cancelEdit();
    // Stores the recorded action, maps the gesture to it and writes the file.
    void save();
    // Removes the gesture's mapping, and the action when no other gesture
    // still maps to it, then writes the file.
    void clearAction(const std::string& actionName);

    const Gesture& gesture() const { return m_gesture; }
    const Action& action() const { return m_action; }

    // The number after the first 'n' of the name, else -1 ("Action12" gives
    // 12, "Empty" and "Open" give -1).
    static int actionNumber(const std::string& name);

private:
    // The registry's mapping (made when there is none; empty when it cannot
    // be made), with the gesture's name taken from it.
    std::shared_ptr<GestureToActionMappingFacade> facade();

    Gesture m_gesture;
    Action m_action;
};

} // namespace Receiver
