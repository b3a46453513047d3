#pragma once
// The normal gesture state, direct touch: the finger acts where it touches (a
// tap clicks there, a drag presses, moves and releases there, two fingers pan
// the view, three turn the wheel, a pinch zooms, a four-finger tap switches
// to the virtual mouse), plus the user's own gesture mappings, each run when
// its gesture finishes in place of the direct-touch response.
#include "input/GestureMappingState.h"
#include "input/UserMapping.h"

#include <vector>

namespace Receiver {

class IGestureMappingProvider;

class GestureInputMappingMode : public GestureMappingState
{
public:
    GestureInputMappingMode(std::shared_ptr<InputSystemFacade> facade, QWidget* widget,
                            const GestureMappingParts& parts = GestureMappingParts::standard());
    // Unregisters every recognizer this state registered.
    ~GestureInputMappingMode() override;

    void updateVirtualMouseState(bool on) override;
    void changeVirtualMouseState() override;
    // Takes the user's mappings anew. On top of the stack they act at once,
    // otherwise from the next activation.
    void loadGestures(const std::shared_ptr<IGestureMappingProvider>& provider);

private:
    void createResponses() override;
    void registerMappingRecognizers() override;
    void initUserMappingData();
    void registerUserMappings();
    void unregisterUserMappings();
    void activateUserMappings();
    bool hasRecognizer(int gestureId) const;

    std::vector<UserMapping> m_userMappings;
    // The gesture ids that got a recognizer for a user mapping because the
    // direct-touch recognizers do not cover them, in registration order.
    std::vector<int> m_userRecognizerIds;
    bool m_mappingsPending = false;
};

} // namespace Receiver
