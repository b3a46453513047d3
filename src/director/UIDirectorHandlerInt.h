#pragma once
// The Qt slots of the UI director's int-valued property handlers (see
// UIDirectorHandler.h). Other objects connect to them by name:
//   connect(property, SIGNAL(signalModified(const Utilities::QProperty&)),
//           handler, SLOT(slotPropertyHandler(const Utilities::QProperty&)));
//   connect(checkBox, SIGNAL(toggled(bool)), handler, SLOT(slotUiHandler(bool)));
#include "director/UIDirectorHandler.h"

namespace Utilities {
class QProperty;
}

namespace Receiver {

class UIDirectorHandlerInt : public UIDirectorHandler<int>
{
    Q_OBJECT
public:
    explicit UIDirectorHandlerInt(UIDirector* owner, QObject* parent = nullptr);

public Q_SLOTS:
    // Applies the property's value (read as int; text that does not convert
    // gives 0).
    void slotPropertyHandler(const Utilities::QProperty& property);
    void slotDefaultUiHandler() override;
    // enableUi with the lock property read as bool; the update state is left alone.
    void slotIsMutablePropertyHandler(const Utilities::QProperty& property);
    // A user edit: written back unless a value is being applied.
    void slotUiHandler(int value);
};

} // namespace Receiver
