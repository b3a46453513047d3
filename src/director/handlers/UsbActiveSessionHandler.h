#pragma once
// The handler of the setting "Usb.ActiveSession".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class UsbActiveSessionHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Usb.ActiveSession";

    explicit UsbActiveSessionHandler(UIDirector* owner);

    // Refills the USB target list; with two sessions or more it shows the
    // session (the first one for an id that names none of them).
    void updateUi(int value) override;
    void enableUi(bool enabled) override;
    // With USB redirection on: moves it from the session that has it to the
    // named one.
    void updateDomain(int value) override;
    void updateProperty(int value) override;
    // The session whose USB redirection this handler switched on; -1 for none.
    int activeSessionId() const { return m_activeSessionId; }

private:
    // A negative id becomes the setting's default, stored without a
    // notification.
    int validate(int value);
    void activate(int id, bool on);

    int m_activeSessionId = -1;
};

} // namespace Receiver
