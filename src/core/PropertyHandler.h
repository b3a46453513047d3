#pragma once
// The state and the operations shared by the property handlers of the UI
// director and of the display windows. A handler stands between one setting,
// whatever shows or edits it and the part of the running system it steers:
//   - a change of the setting arrives as applyValue: updateDomain applies it
//     to the running system, then updateUi shows it;
//   - an edit arrives as writeEdit: updateProperty writes it back, and the
//     setting's change notification then applies it as above;
//   - a change of the setting's lock (".IsMutable") arrives at enableUi.
// The update state breaks the loop between the two directions: while a value
// is being applied (2) edits echoed back meanwhile are dropped. Only 2 is ever
// tested; each operation leaves the state at 0 (idle) behind it.
//
// Owner is the object that created the handler (not owned). The Qt classes
// of each family declare the slots that route to these operations.
// Everything runs on the GUI thread.
#include <QObject>

namespace Utilities {

template <typename T, typename Owner> class PropertyHandler : public QObject
{
public:
    enum UpdateState { Idle = 0, WritingEdit = 1, ApplyingValue = 2 };

    explicit PropertyHandler(Owner* owner, QObject* parent = nullptr) : QObject(parent), m_owner(owner) {}

    Owner* owner() const { return m_owner; }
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
    Owner* m_owner;
    int m_updateState = Idle;
};

} // namespace Utilities
