#pragma once
// A display window's property handlers: each serves one per-session window
// setting, stored under its key ("Qxreceiver.Session.<id>.RemoteDisplayWindow.
// <name>"). The state and the operations are those of every property handler
// (core/PropertyHandler.h); a window handler adds its key, which the window
// registers and connects the setting under.
//
// The Qt classes DisplayViewWindowHandlerBool, DisplayViewWindowHandlerInt and
// DisplayViewWindowHandlerString declare the slots; a named handler derives
// from one of them, sets its key and overrides the operations it needs. The
// window creates, registers and connects its handlers itself. Everything runs
// on the GUI thread.
#include "core/PropertyHandler.h"

#include <QByteArray>
#include <QString>

namespace Receiver {

class DisplayViewWindow;

// The full key of a per-session window setting: ".#." in the template gets
// the id of the window's session (0 without a display view) and the whole key
// the "Qxreceiver." prefix; a template without ".#." is kept as it is.
QByteArray makeWindowSettingKey(const DisplayViewWindow* window, const char* keyTemplate);

template <typename T> class DisplayViewWindowHandler : public Utilities::PropertyHandler<T, DisplayViewWindow>
{
public:
    explicit DisplayViewWindowHandler(DisplayViewWindow* owner, QObject* parent = nullptr)
        : Utilities::PropertyHandler<T, DisplayViewWindow>(owner, parent)
    {
    }

    // The key under which the window registers and connects the setting;
    // empty until a named handler sets it.
    virtual QByteArray propertyName() const { return m_key; }

protected:
    // Called once by the named handler's constructor with its key template.
    void setKeyTemplate(const char* keyTemplate) { m_key = makeWindowSettingKey(this->m_owner, keyTemplate); }

    QByteArray m_key;
};

} // namespace Receiver
