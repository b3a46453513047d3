#pragma once
// Turns the user's gesture-to-action mapping into gesture ids with ready
// responses: a key sequence for an ordinary action, sticky keys for a
// toggleable one. A gesture is found by its kind word and finger count
// ("SwipeUp" and 3 give "SwipeUp3", gesture id 28). Without a mapping in the
// object registry there are no user mappings. Every call reads the mapping
// afresh.
#include "input/IGestureMappingProvider.h"

#include <map>
#include <memory>
#include <string>

namespace Receiver {

struct Action;
class IKeyResponseFactory;

class GestureMappingAdapter : public IGestureMappingProvider
{
public:
    explicit GestureMappingAdapter(std::shared_ptr<IKeyResponseFactory> responses);
    ~GestureMappingAdapter() override;

    // Gestures mapped to the "Empty" action are left out. A gesture whose
    // kind and finger count name no gesture id is skipped with a log line.
    std::vector<UserMapping> getUserMappings() override;

    // Presses and releases in the recorded order. Events of another state
    // than "Down" or "Up", and keys outside 1-254, are skipped.
    std::shared_ptr<IGestureResponse> keySequenceResponseFromAction(const Action& action);
    // One sticky key per event's key (1-254), whatever the event's state.
    std::shared_ptr<IGestureResponse> stickyKeyResponseFromAction(const Action& action);

    // The gesture id of a kind word and finger count, -1 for none.
    int gestureId(const std::string& type, int fingers) const;

private:
    std::shared_ptr<IKeyResponseFactory> m_responses;
    std::map<std::string, int> m_gestureIds;
};

} // namespace Receiver
