#pragma once
// The handler of the setting "Experience.Mode".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class ExperienceModeHandler : public UIDirectorHandlerString
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Experience.Mode";

    explicit ExperienceModeHandler(UIDirector* owner);
    ~ExperienceModeHandler() override;

    void updateUi(QString value) override;
    // On only with the group lock, a lossy session and a Sender that can
    // follow the mode.
    void enableUi(bool enabled) override;
    // A lossless session always gets "FixedImageQuality".
    void updateDomain(QString value) override;
    // Stores only the three known modes.
    void updateProperty(QString value) override;
    // True without sessions, without a connected one, or when a connected
    // session's Sender supports experience modes.
    virtual bool isExperienceModeApplicable();

Q_SIGNALS:
    void signalAdjustImageQualityCheckBoxClicked(const QString& mode);

public Q_SLOTS:
    // "AdjustImageQuality" when checked, "FixedImageQuality" otherwise, written
    // back like any user edit.
    void slotAdjustImageQualityCheckBoxClicked(bool on);
};

} // namespace Receiver
