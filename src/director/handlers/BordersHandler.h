/*
 * Declares a bool handler whose widgets sit in the display windows, not on the settings pages; it
 * overrides showing, enabling and storing, but not updateDomain.
 */
#pragma once
// The handler of the setting "IsBordersEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class BordersHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsBordersEnabled";

    explicit BordersHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
