/*
 * Builds, once at construction, a flat list joining each gesture of the registered mapping with
 * its action, and then hands out copies of it. Later changes to the mapping do not reach an
 * existing reader.
 */
#include "gestures/config/ActionReader.h"

#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "gestures/config/GestureToActionMappingFacade.h"

namespace Receiver {

ActionReader::ActionReader()
{
    QX_LOG_DEBUG("ActionReader - ctor ");
    GestureToActionMappingFacade::createIfAbsent();
    m_entries.clear();
    // Any mapping kept under the name serves: the snapshot needs only the
    // lookups every mapping answers.
    const std::shared_ptr<IGestureToActionMappingFacade> facade =
        Zindra::ZindraRegistry::instance()->get<IGestureToActionMappingFacade>(
            IGestureToActionMappingFacade::registryName);
    // Without a mapping the list stays empty and the reader still works.
    if (!facade)
        return;
    for (const Gesture& gesture : facade->listGestures()) {
        // An unmapped gesture still gets an entry, since the lookup answers with the empty action
        // instead of failing.
        const Action action = facade->getMappedAction(gesture.name);
        GestureActionEntry entry;
        entry.gestureType = gesture.type;
        entry.numberOfFingers = gesture.numberOfFingers;
        entry.isToggleable = action.isToggleable ? 1 : 0;
        entry.pressedKeys = GestureToActionMappingFacade::getPressedKeys(action);
        entry.actionName = action.name;
        m_entries.push_back(std::move(entry));
    }
}

ActionReader::~ActionReader()
{
    QX_LOG_DEBUG("ActionReader - dtor ");
}

std::vector<GestureActionEntry> ActionReader::gestureEntries() const
{
    return m_entries;
}

} // namespace Receiver
