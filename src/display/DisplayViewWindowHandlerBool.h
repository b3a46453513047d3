#pragma once
// The Qt slots of a display window's bool-valued property handlers (see
// DisplayViewWindowHandler.h). Other objects connect to them by name:
//   connect(property, SIGNAL(signalModified(const Utilities::QProperty&)),
//           handler, SLOT(slotPropertyHandler(const Utilities::QProperty&)));
#include "core/Property.h"
#include "display/DisplayViewWindowHandler.h"

namespace Utilities {
class QProperty;
}

namespace Receiver {

class DisplayViewWindowHandlerBool : public DisplayViewWindowHandler<bool>
{
    Q_OBJECT
public:
    // The type the window registers the handler's setting with.
    static constexpr int kType = Utilities::Property::TYPE_BOOL;

    explicit DisplayViewWindowHandlerBool(DisplayViewWindow* owner, QObject* parent = nullptr);

public Q_SLOTS:
    // Applies the property's value (read as bool; text that does not convert gives false).
    void slotPropertyHandler(const Utilities::QProperty& property);
    void slotDefaultUiHandler() override;
    // enableUi with the lock property read as bool; the update state is left alone.
    void slotIsMutablePropertyHandler(const Utilities::QProperty& property);
    // An edit: written back unless a value is being applied.
    void slotUiHandler(bool value);

protected:
    // Stores the value in the setting under the handler's key.
    void writeValue(bool value);
};

} // namespace Receiver
