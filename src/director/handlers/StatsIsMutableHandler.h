#pragma once
// The handler of the setting "Stats.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class StatsIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Stats.IsMutable";

    explicit StatsIsMutableHandler(UIDirector* owner);

    void enableUi(bool enabled) override;
};

} // namespace Receiver
