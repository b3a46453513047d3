#pragma once
// The handler of the setting "ImageCodec.IsH264Enabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsReduceBandwidthHandler : public UIDirectorHandlerBool
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "ImageCodec.IsH264Enabled";

    explicit IsReduceBandwidthHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;

Q_SIGNALS:
    void signalReduceBandwidthRadioButtonClicked(bool on);

public Q_SLOTS:
    // A click on the check box: written back like any user edit.
    void slotReduceBandwidth(bool on);
};

} // namespace Receiver
