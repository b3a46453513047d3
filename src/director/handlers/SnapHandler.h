#pragma once
// The handler of the setting "IsSnapEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class SnapHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsSnapEnabled";

    explicit SnapHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
