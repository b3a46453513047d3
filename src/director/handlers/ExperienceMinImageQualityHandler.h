#pragma once
// The handler of the setting "Experience.MinImageQuality".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ExperienceMinImageQualityHandler : public UIDirectorHandlerInt
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Experience.MinImageQuality";

    explicit ExperienceMinImageQualityHandler(UIDirector* owner);

    void updateUi(int value) override;
    // Ignores its argument: with the group lock and a lossy session, on
    // exactly when the mode adjusts the image quality.
    void enableUi(bool enabled) override;
    void updateDomain(int value) override;
    // Never above "ImageCodec.Quality": a higher value is shown and stored as
    // the image quality.
    void updateProperty(int value) override;

public Q_SLOTS:
    // enableUi with the setting's own lock; the argument is not used.
    void slotEnableUi(bool on);
};

} // namespace Receiver
