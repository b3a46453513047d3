#pragma once
// The handler of the setting "IsBordersEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class BordersHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsBordersEnabled";

    explicit BordersHandler(UIDirector* owner);
};

} // namespace Receiver
