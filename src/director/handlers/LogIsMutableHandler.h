#pragma once
// The handler of the setting "Log.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class LogIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Log.IsMutable";

    explicit LogIsMutableHandler(UIDirector* owner);

    void enableUi(bool enabled) override;
};

} // namespace Receiver
