#pragma once
// The one place that knows which touch gestures the user can make, which
// actions (key sequences) exist and which action each gesture triggers. It is
// kept in the object registry as "GestureToActionMappingFacade"; the input
// system factory and the action reader create it when the registry holds
// none, everyone else fetches it.
//
// It loads the user's gesture configuration file once, when it is made, and
// falls back to the default file when the user's is missing or unreadable.
// With the touch user interface off it stays empty and never writes. Changes
// stay in memory until save. Lookups go by name and take the first entry of
// that name; nothing is reported as a failure: what cannot be found is the
// empty record, and a change that cannot be made is logged and skipped.
#include "core/ZindraObjectT.h"
#include "gestures/IGestureToActionMappingFacade.h"
#include "gestures/config/GestureToActionStorage.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Receiver {

class GestureToActionMappingFacade : public Zindra::ZindraObjectT<GestureToActionMappingFacade>,
                                     public IGestureToActionMappingFacade
{
public:
    ZINDRA_NAME("GestureToActionMappingFacade")

    typedef GestureToActionStorage::Gestures Gestures;
    typedef GestureToActionStorage::Actions Actions;
    typedef GestureToActionStorage::Mappings Mappings;

    // Makes its own storage. Throws the registry's not-found exception when
    // the registry holds no "TouchPreference".
    GestureToActionMappingFacade();
    explicit GestureToActionMappingFacade(std::shared_ptr<GestureToActionStorage> storage);
    ~GestureToActionMappingFacade() override;

    // Makes the mapping and registers it when the registry holds nothing
    // under its name; throws as the constructor does.
    static void createIfAbsent();

    GestureToActionMappingFacade(const GestureToActionMappingFacade&) = delete;
    GestureToActionMappingFacade& operator=(const GestureToActionMappingFacade&) = delete;

    std::vector<Gesture> listGestures() const override;
    std::vector<Action> listActions() const;
    // The mappings, gesture name to action name.
    Mappings listMappings() const;

    Gesture getGesture(const std::string& name) const override;
    Gesture getGestureByType(const std::string& type, int numberOfFingers) const;
    Action getAction(const std::string& name) const;
    Action getMappedAction(const std::string& gestureName) const override;
    bool isActionToggleable(const std::string& name) const;
    // The key of every event of the record whose state is exactly "Down" and
    // whose key is not 0, in event order.
    static std::vector<int> getPressedKeys(const Action& action);

    void addAction(const Action& action);
    // False, and nothing changed, when no action has the record's name.
    bool updateAction(const Action& action);
    void addActionAndMapping(const std::string& gestureName, const Action& action);
    void addMapping(const std::string& gestureName, const std::string& actionName);
    void renameAction(const std::string& oldName, const std::string& newName);
    void deleteAction(const std::string& name);
    void deleteMapping(const std::string& gestureName);
    void deleteMappingsOfAction(const std::string& actionName);
    void cleanUpOrphanedMappings();
    void resetMappingsToDefaults();
    // Writes the user's file; nothing when there are no gestures.
    void save();

private:
    void initializeMappings();
    void logMappings() const;
    // addMapping's checks and change, with the lock held exclusively.
    void addMappingLocked(const std::string& gestureName, const std::string& actionName);

    std::shared_ptr<GestureToActionStorage> m_storage;
    mutable std::shared_mutex m_lock;
    Gestures m_gestures;
    Actions m_actions;
    Mappings m_mappings;
};

} // namespace Receiver
