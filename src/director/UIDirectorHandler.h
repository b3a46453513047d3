#pragma once
// The state and the operations shared by the UI director's property handlers.
// A handler stands between one setting, the widgets that show it and the part
// of the running system it steers:
//   - a change of the setting arrives at slotPropertyHandler: updateDomain
//     applies it to the running system, then updateUi shows it;
//   - a user edit arrives at slotUiHandler: updateProperty writes it back, and
//     the setting's change notification then applies it as above;
//   - a change of the setting's lock (".IsMutable") arrives at enableUi.
// The update state breaks the loop between the two directions: while a value
// is being applied (2) edits that the widgets echo back are dropped.
//
// The Qt classes UIDirectorHandlerBool, UIDirectorHandlerInt and
// UIDirectorHandlerString declare the slots; a named handler derives from one
// of them and overrides the operations it needs. Everything runs on the GUI
// thread.
#include <QObject>
#include <QString>

namespace Receiver {

class UIDirector;

template <typename T> class UIDirectorHandler : public QObject
{
public:
    enum UpdateState { Idle = 0, WritingEdit = 1, ApplyingValue = 2 };

    explicit UIDirectorHandler(UIDirector* owner, QObject* parent = nullptr) : QObject(parent), m_owner(owner)
    {
    }

    UIDirector* owner() const { return m_owner; }
    int updateState() const { return m_updateState; }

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

    // What a user edit does: dropped while a value is being applied; otherwise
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
    UIDirector* m_owner;
    int m_updateState = Idle;
};

} // namespace Receiver
