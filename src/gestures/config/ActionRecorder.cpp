/*
 * Edits one gesture's action in memory and pushes the result into the shared mapping only on save
 * or clear. beginEdit picks the action's name, key events and the sticky flag fill in the rest,
 * and save stores, maps and writes it. beginEdit has to come before save, because until then the
 * action carries the name of the empty action. Whenever the mapping is needed it is fetched anew,
 * which also refreshes the gesture's name.
 */
#include "gestures/config/ActionRecorder.h"

#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "gestures/config/GestureToActionMappingFacade.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

namespace Receiver {

ActionRecorder::ActionRecorder(const std::string& gestureType, int numberOfFingers)
    : m_action(IGestureToActionMappingFacade::emptyAction())
{
    QX_LOG_DEBUG("ActionRecorder - ctor ");
    m_gesture.type = gestureType;
    m_gesture.numberOfFingers = numberOfFingers;
    m_gesture.name = std::to_string(numberOfFingers) + "-Finger " + gestureType;
    // Called for its side effect of replacing the composed name by the stored one. Without a
    // mapping the composed name stays, such as "3-Finger Tap".
    facade();
}

ActionRecorder::~ActionRecorder()
{
    QX_LOG_DEBUG("ActionRecorder - dtor ");
}

std::shared_ptr<GestureToActionMappingFacade> ActionRecorder::facade()
{
    std::shared_ptr<GestureToActionMappingFacade> mapping;
    try {
        GestureToActionMappingFacade::createIfAbsent();
        mapping = Zindra::ZindraRegistry::instance()->get<GestureToActionMappingFacade>();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ActionRecorder::facade - no gesture mapping: " << e.what());
        return nullptr;
    }
    if (!mapping)
        return nullptr;
    // The stored spelling of the gesture's name wins over the composed one.
    const Gesture stored = mapping->getGestureByType(m_gesture.type, m_gesture.numberOfFingers);
    if (!stored.name.empty())
        m_gesture.name = stored.name;
    return mapping;
}

int ActionRecorder::actionNumber(const std::string& name)
{
    // For "Action12" the first 'n' is at index 5, so parsing starts at "12". "Pinch2" gives -1, as
    // "ch2" does not start with a number.
    const std::string::size_type n = name.find('n');
    if (n == std::string::npos || name.size() < 2)
        return -1;
    const char* text = name.c_str() + n + 1;
    char* end = nullptr;
    // strtol reports overflow through errno but does not reset it, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Only a number that fits counts (a larger one cannot name an action
    // this class numbers).
    if (end == text || errno == ERANGE || value < INT_MIN || value >= INT_MAX)
        return -1;
    return static_cast<int>(value);
}

void ActionRecorder::beginEdit()
{
    const std::shared_ptr<GestureToActionMappingFacade> mapping = facade();
    if (!mapping)
        return;
    const Action mapped = mapping->getMappedAction(m_gesture.name);
    int number = actionNumber(mapped.name);
    if (number == -1) {
        const std::vector<Action> actions = mapping->listActions();
        int highest = actions.empty() ? 0 : INT_MIN;
        for (const Action& action : actions)
            highest = std::max(highest, actionNumber(action.name));
        // The parser refuses INT_MAX, so adding one cannot overflow. The names Action3 and Empty
        // give 4, an empty list gives 1, and a list without numbered names gives -1 + 1 = 0.
        number = highest + 1;
    }
    m_action.name = "Action" + std::to_string(number);
}

void ActionRecorder::addKeyEvent(int key, bool down)
{
    ActionEvent event;
    event.key = key;
    event.state = down ? "Down" : "Up";
    m_action.eventSequence.push_back(std::move(event));
}

void ActionRecorder::clearKeyEvents()
{
    m_action.eventSequence.clear();
}

void ActionRecorder::setSticky(bool sticky)
{
    m_action.isToggleable = sticky;
}

void ActionRecorder::cancelEdit()
{
    m_action = IGestureToActionMappingFacade::emptyAction();
}

void ActionRecorder::save()
{
    const std::shared_ptr<GestureToActionMappingFacade> mapping = facade();
    if (!mapping)
        return;
    // An action of that name takes the new events and flag; only a new name is appended.
    // addActionAndMapping then finds it by name and just sets the mapping, so no second record
    // appears.
    if (!mapping->updateAction(m_action))
        mapping->addAction(m_action);
    mapping->addActionAndMapping(m_gesture.name, m_action);
    mapping->save();
}

void ActionRecorder::clearAction(const std::string& actionName)
{
    m_action = Action();
    m_action.name = actionName;
    const std::shared_ptr<GestureToActionMappingFacade> mapping = facade();
    if (!mapping)
        return;
    // Only this gesture's mapping goes; the action stays while another
    // gesture still triggers it.
    mapping->deleteMapping(m_gesture.name);
    // Read after this gesture's mapping is gone, so that its own entry cannot keep the action
    // alive.
    const GestureToActionMappingFacade::Mappings remaining = mapping->listMappings();
    const bool stillMapped =
        std::any_of(remaining.begin(), remaining.end(),
                    [&actionName](const GestureToActionMappingFacade::Mappings::value_type& entry) {
                        return entry.second == actionName;
                    });
    if (!stillMapped)
        mapping->deleteAction(actionName);
    mapping->save();
}

} // namespace Receiver
