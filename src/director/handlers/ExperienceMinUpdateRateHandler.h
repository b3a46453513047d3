#pragma once
// The handler of the setting "Experience.MinUpdateRate".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ExperienceMinUpdateRateHandler : public UIDirectorHandlerInt
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Experience.MinUpdateRate";

    explicit ExperienceMinUpdateRateHandler(UIDirector* owner);

public Q_SLOTS:
    // enableUi with the setting's own lock; the argument is not used.
    void slotEnableUi(bool on);
};

} // namespace Receiver
