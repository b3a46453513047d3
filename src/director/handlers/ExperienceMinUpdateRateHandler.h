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

    void updateUi(int value) override;
    // Ignores its argument: with the group lock and a lossy session, on
    // exactly when the mode adjusts the image quality.
    void enableUi(bool enabled) override;
    void updateDomain(int value) override;
    void updateProperty(int value) override;

public Q_SLOTS:
    // enableUi with the setting's own lock; the argument is not used.
    void slotEnableUi(bool on);
};

} // namespace Receiver
