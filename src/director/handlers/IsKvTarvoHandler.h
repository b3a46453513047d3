#pragma once
// The handler of the setting "Network.KvTarvo.Enabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsKvTarvoHandler : public UIDirectorHandlerBool
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Network.KvTarvo.Enabled";

    explicit IsKvTarvoHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void updateProperty(bool value) override;

Q_SIGNALS:
    void signalKvTarvoRadioButtonClicked(bool on);

public Q_SLOTS:
    // A click on the check box: written back like any user edit.
    void slotKvTarvo(bool on);
};

} // namespace Receiver
