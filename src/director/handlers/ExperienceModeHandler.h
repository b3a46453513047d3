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

Q_SIGNALS:
    void signalAdjustImageQualityCheckBoxClicked(const QString& mode);

public Q_SLOTS:
    // "AdjustImageQuality" when checked, "FixedImageQuality" otherwise, written
    // back like any user edit.
    void slotAdjustImageQualityCheckBoxClicked(bool on);
};

} // namespace Receiver
