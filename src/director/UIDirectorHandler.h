#pragma once
// The UI director's property handlers: one for each global setting, created
// once by the director. The state and the operations (updateUi, enableUi,
// updateDomain, updateProperty, slotDefaultUiHandler, applyValue, writeEdit)
// are those of every property handler (core/PropertyHandler.h).
//
// The Qt classes UIDirectorHandlerBool, UIDirectorHandlerInt and
// UIDirectorHandlerString declare the slots; a named handler derives from one
// of them and overrides the operations it needs. Everything runs on the GUI
// thread.
#include "core/PropertyHandler.h"

#include <QString>

namespace Receiver {

class UIDirector;

template <typename T> class UIDirectorHandler : public Utilities::PropertyHandler<T, UIDirector>
{
public:
    explicit UIDirectorHandler(UIDirector* owner, QObject* parent = nullptr)
        : Utilities::PropertyHandler<T, UIDirector>(owner, parent)
    {
    }
};

} // namespace Receiver
