#pragma once
// The state and the operations shared by a display window's property handlers.
// Each handler serves one per-session window setting, stored under its key
// ("Qxreceiver.Session.<id>.RemoteDisplayWindow.<name>"):
//   - a change of the setting arrives at slotPropertyHandler: updateDomain,
//     then updateUi applies it to the window or its display view;
//   - an edit arrives at slotUiHandler: updateProperty writes it back, and the
//     setting's change notification then applies it as above.
// The update state breaks the loop between the two directions: while a value
// is being applied (2) edits echoed back meanwhile are dropped.
//
// The Qt classes DisplayViewWindowHandlerBool, DisplayViewWindowHandlerInt and
// DisplayViewWindowHandlerString declare the slots; a named handler derives
// from one of them, sets its key and overrides the operations it needs. The
// window creates, registers and connects its handlers itself. Everything runs
// on the GUI thread.
#include <QByteArray>
#include <QObject>
#include <QString>

namespace Receiver {

class DisplayViewWindow;

// The full key of a per-session window setting: ".#." in the template gets
// the id of the window's session (0 without a display view) and the whole key
// the "Qxreceiver." prefix; a template without ".#." is kept as it is.
QByteArray makeWindowSettingKey(const DisplayViewWindow* window, const char* keyTemplate);

template <typename T> class DisplayViewWindowHandler : public QObject
{
public:
    enum UpdateState { Idle = 0, WritingEdit = 1, ApplyingValue = 2 };

    explicit DisplayViewWindowHandler(DisplayViewWindow* owner, QObject* parent = nullptr)
        : QObject(parent), m_owner(owner)
    {
    }

    DisplayViewWindow* owner() const { return m_owner; }
    int updateState() const { return m_updateState; }

    // The key under which the window registers and connects the setting;
    // empty until a named handler sets it.
    virtual QByteArray propertyName() const { return m_key; }
    virtual void updateUi(T value) { (void)value; }
    virtual void enableUi(bool enabled) { (void)enabled; }
    virtual void updateDomain(T value) { (void)value; }
    virtual void updateProperty(T value) { (void)value; }
    virtual void slotDefaultUiHandler() {}

    // What a change notification does: state 2, updateDomain, updateUi, state 0.
    void applyValue(T value)
    {
        m_updateState = ApplyingValue;
        updateDomain(value);
        updateUi(value);
        m_updateState = Idle;
    }

    // What an edit does: dropped while a value is being applied; otherwise
    // state 1, updateProperty, state 0.
    void writeEdit(T value)
    {
        if (m_updateState == ApplyingValue)
            return;
        m_updateState = WritingEdit;
        updateProperty(value);
        m_updateState = Idle;
    }

protected:
    // Called once by the named handler's constructor with its key template.
    void setKeyTemplate(const char* keyTemplate) { m_key = makeWindowSettingKey(m_owner, keyTemplate); }

    DisplayViewWindow* m_owner;
    int m_updateState = Idle;
    QByteArray m_key;
};

} // namespace Receiver
