#pragma once
// A gesture-to-action mapping for tests, kept in the object registry under
// the mapping's name while an InstalledGestureMapping lives. It answers as
// the real mapping does (the first gesture of a name, the "Empty" action for
// a gesture without a mapping) and counts the lookups.
#include "core/ZindraObjectT.h"
#include "core/ZindraRegistry.h"
#include "gestures/IGestureToActionMappingFacade.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QxTest {

class ScriptedGestureMapping : public Receiver::IGestureToActionMappingFacade,
                               public Zindra::ZindraObjectT<ScriptedGestureMapping>
{
public:
    ZINDRA_NAME("GestureToActionMappingFacade")

    std::vector<Receiver::Gesture> listGestures() const override
    {
        ++lookups;
        return gestures;
    }
    Receiver::Gesture getGesture(const std::string& name) const override
    {
        ++lookups;
        for (const Receiver::Gesture& gesture : gestures)
            if (gesture.name == name)
                return gesture;
        return Receiver::Gesture();
    }
    Receiver::Action getMappedAction(const std::string& gestureName) const override
    {
        ++lookups;
        const auto it = mappings.find(gestureName);
        return it == mappings.end() ? emptyAction() : it->second;
    }

    // Adds the gesture and maps it to the action.
    void map(const std::string& name, const std::string& type, int fingers, const Receiver::Action& action)
    {
        gestures.push_back(Receiver::Gesture{name, type, fingers});
        mappings[name] = action;
    }

    std::vector<Receiver::Gesture> gestures;
    std::map<std::string, Receiver::Action> mappings;
    mutable int lookups = 0;
};

// An action of the key events (key, "Down" or "Up" or any other text).
inline Receiver::Action action(const std::string& name, bool toggleable,
                               std::vector<Receiver::ActionEvent> events)
{
    Receiver::Action a;
    a.name = name;
    a.isToggleable = toggleable;
    a.eventSequence = std::move(events);
    return a;
}

struct InstalledGestureMapping
{
    InstalledGestureMapping() : mapping(ScriptedGestureMapping::create(new ScriptedGestureMapping)) {}
    ~InstalledGestureMapping()
    {
        Zindra::ZindraRegistry::instance()->remove(ScriptedGestureMapping::zindraName());
    }
    InstalledGestureMapping(const InstalledGestureMapping&) = delete;
    InstalledGestureMapping& operator=(const InstalledGestureMapping&) = delete;

    std::shared_ptr<ScriptedGestureMapping> mapping;
};

} // namespace QxTest
