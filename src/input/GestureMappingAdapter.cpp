/*
 * Joins two sources: a table from kind word and finger count to gesture id, built once in the
 * constructor, and the user's mapping, looked up in the registry on each call. getUserMappings
 * walks the listed gestures, resolves the id and the action of each, and has the key response
 * factory build the response. The action's isToggleable flag picks which of the two builder
 * methods runs.
 */
#include "input/GestureMappingAdapter.h"

#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "gestures/IGestureToActionMappingFacade.h"
#include "input/IKeyResponseFactory.h"

#include <exception>

namespace Receiver {

namespace {

// The kind words and the gesture ids of one to four fingers.
struct KindRow
{
    const char* kind;
    // Indexed by finger count minus one.
    int ids[4];
};

// The first four kinds number their fingers consecutively, so Pan is 4 to 7. The swipes step by
// five per finger: SwipeUp starts at 18, so three fingers give 18 + 2 * 5 = 28.
const KindRow kKinds[] = {
    {"Tap", {0, 1, 2, 3}},          {"Pan", {4, 5, 6, 7}},          {"Press", {8, 9, 10, 11}},
    {"Drag", {12, 13, 14, 15}},     {"SwipeLeft", {16, 21, 26, 31}}, {"SwipeRight", {17, 22, 27, 32}},
    {"SwipeUp", {18, 23, 28, 33}},  {"SwipeDown", {19, 24, 29, 34}}, {"SwipeAny", {20, 25, 30, 35}},
};

// The virtual-key codes a key message can carry.
bool isSendableKey(int key)
{
    // Tested on the signed value, so a negative key is rejected before the callers cast it to
    // unsigned.
    return key >= 1 && key <= 254;
}

} // namespace

GestureMappingAdapter::GestureMappingAdapter(std::shared_ptr<IKeyResponseFactory> responses)
    : m_responses(std::move(responses))
{
    QX_LOG_DEBUG("GestureMappingAdapter - ctor ");
    // Nine kinds with four finger counts give 36 entries, ids 0 to 35. Id 36, the zoom of the
    // gesture states, therefore can't be reached by a user mapping.
    for (const KindRow& row : kKinds)
        for (int fingers = 1; fingers <= 4; ++fingers)
            m_gestureIds[row.kind + std::to_string(fingers)] = row.ids[fingers - 1];
}

GestureMappingAdapter::~GestureMappingAdapter()
{
    QX_LOG_DEBUG("GestureMappingAdapter - dtor ");
}

int GestureMappingAdapter::gestureId(const std::string& type, int fingers) const
{
    // The match is exact and case-sensitive: "Tap" with 5 fingers looks for "Tap5", finds nothing
    // and gives -1.
    const auto it = m_gestureIds.find(type + std::to_string(fingers));
    return it == m_gestureIds.end() ? -1 : it->second;
}

std::vector<UserMapping> GestureMappingAdapter::getUserMappings()
{
    std::vector<UserMapping> result;
    try {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        // Having no mapping registered is a normal case, so it ends with a debug line and an empty
        // list.
        if (!registry->contains(IGestureToActionMappingFacade::registryName)) {
            QX_LOG_DEBUG("GestureMappingAdapter::getUserMappings: no gesture mapping");
            return result;
        }
        const auto facade =
            registry->get<IGestureToActionMappingFacade>(IGestureToActionMappingFacade::registryName);
        if (!facade || !m_responses)
            return result;
        // Fetched once and compared by value with each gesture's action.
        const Action empty = IGestureToActionMappingFacade::emptyAction();
        for (const Gesture& gesture : facade->listGestures()) {
            const Action action = facade->getMappedAction(gesture.name);
            if (action == empty)
                continue;
            const int id = gestureId(gesture.type, gesture.numberOfFingers);
            if (id < 0) {
                QX_LOG_WARN("GestureMappingAdapter::getUserMappings: no gesture of type "
                            << gesture.type << " with " << gesture.numberOfFingers << " fingers; \""
                            << gesture.name << "\" skipped");
                continue;
            }
            result.push_back(UserMapping{id, action.isToggleable ? stickyKeyResponseFromAction(action)
                                                                 : keySequenceResponseFromAction(action)});
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("GestureMappingAdapter::getUserMappings: " << e.what());
        // The result is all or nothing: if the third gesture throws, the two mappings already
        // built are dropped too. The exception stops here, so loadGestures sees an empty list.
        result.clear();
    }
    return result;
}

std::shared_ptr<IGestureResponse> GestureMappingAdapter::keySequenceResponseFromAction(const Action& action)
{
    // The factory gathers the keys added between begin and end, so the loop skips bad events with
    // continue and never returns early. The order of the calls is the order of the keys.
    m_responses->beginCompositeResponse();
    for (const ActionEvent& event : action.eventSequence) {
        if (!isSendableKey(event.key)) {
            QX_LOG_DEBUG("GestureMappingAdapter::keySequenceResponseFromAction: invalid key " << event.key);
            continue;
        }
        if (event.state == "Down")
            m_responses->addKeyPressResponse(static_cast<unsigned>(event.key));
        else if (event.state == "Up")
            m_responses->addKeyReleaseResponse(static_cast<unsigned>(event.key));
        else
            QX_LOG_DEBUG("GestureMappingAdapter::keySequenceResponseFromAction: invalid event state "
                         << event.state);
    }
    return m_responses->endCompositeResponse();
}

std::shared_ptr<IGestureResponse> GestureMappingAdapter::stickyKeyResponseFromAction(const Action& action)
{
    std::vector<unsigned> keys;
    for (const ActionEvent& event : action.eventSequence) {
        if (isSendableKey(event.key))
            keys.push_back(static_cast<unsigned>(event.key));
        else
            QX_LOG_DEBUG("GestureMappingAdapter::stickyKeyResponseFromAction: invalid key " << event.key);
    }
    // The list may be empty if no event had a usable key; the factory is still asked for a
    // response.
    return m_responses->createStickyKeyResponses(keys);
}

} // namespace Receiver
