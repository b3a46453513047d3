#pragma once
// The handler of the setting "IsMenubarEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class MenubarHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsMenubarEnabled";

    explicit MenubarHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
