#pragma once
// The mapping's tests: a temporary configuration (GestureConfigFixtures.h),
// a registered touch preference with a fixed answer, and the mapping made
// over a storage in those folders. The registry's entries of both go at the
// end of the scope.
#include "GestureConfigFixtures.h"

#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "gestures/config/GestureToActionMappingFacade.h"

#include <memory>
#include <string>

namespace GestureConfigTest {

using Receiver::GestureToActionMappingFacade;

class MappingStage
{
public:
    explicit MappingStage(bool touch = true, bool withDefault = true) : folders(withDefault)
    {
        clearRegistry();
        Receiver::TouchPreference::create(new Receiver::TouchPreference([touch] { return touch; }));
    }
    ~MappingStage() { clearRegistry(); }
    MappingStage(const MappingStage&) = delete;
    MappingStage& operator=(const MappingStage&) = delete;

    // A storage of the folders (the default file from the program folder).
    std::shared_ptr<GestureToActionStorage> storage() const
    {
        auto made = std::make_shared<GestureToActionStorage>();
        made->setProgramDirectory(folders.programDirectory().string());
        return made;
    }

    // The mapping made over a storage of the folders and registered; an
    // earlier one leaves the registry first.
    std::shared_ptr<GestureToActionMappingFacade> makeMapping()
    {
        Zindra::ZindraRegistry::instance()->remove(GestureToActionMappingFacade::zindraName());
        return GestureToActionMappingFacade::create(new GestureToActionMappingFacade(storage()));
    }

    // The mapping's three collections.
    static Collections collectionsOf(const GestureToActionMappingFacade& mapping)
    {
        return Collections{mapping.listGestures(), mapping.listActions(), mapping.listMappings()};
    }

    ConfigFolders folders;

private:
    static void clearRegistry()
    {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        registry->remove(GestureToActionMappingFacade::zindraName());
        registry->remove(Receiver::TouchPreference::zindraName());
    }
};

// A document of the collections as the writer composes it.
inline std::string documentOf(const Collections& c)
{
    GestureToActionStorage storage;
    return storage.composeDocument(c.gestures, c.actions, c.mappings);
}

} // namespace GestureConfigTest
