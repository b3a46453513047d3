/*
 * Declares the steps by which one boolean reaches the panel control, the display views and the
 * property store, with a separate step for enabling the control.
 */
#pragma once
// The handler of the setting "Stats.IsColorizerEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class StatsIsColorizerEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Stats.IsColorizerEnabled";

    explicit StatsIsColorizerEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
