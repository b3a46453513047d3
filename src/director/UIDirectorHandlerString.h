#pragma once
// The Qt slots of the UI director's QString-valued property handlers (see
// UIDirectorHandler.h). Other objects connect to them by name:
//   connect(property, SIGNAL(signalModified(const Utilities::QProperty&)),
//           handler, SLOT(slotPropertyHandler(const Utilities::QProperty&)));
//   connect(checkBox, SIGNAL(toggled(bool)), handler, SLOT(slotUiHandler(bool)));
#include "director/UIDirectorHandler.h"

namespace Utilities {
class QProperty;
}

namespace Receiver {

class UIDirectorHandlerString : public UIDirectorHandler<QString>
{
    Q_OBJECT
public:
    explicit UIDirectorHandlerString(UIDirector* owner, QObject* parent = nullptr);

public Q_SLOTS:
    // Applies the property's value (read as QString; text that does not convert
    // gives an empty text).
    void slotPropertyHandler(const Utilities::QProperty& property);
    void slotDefaultUiHandler() override;
    // enableUi with the lock property read as bool; the update state is left alone.
    void slotIsMutablePropertyHandler(const Utilities::QProperty& property);
    // A user edit: written back unless a value is being applied.
    void slotUiHandler(const QString& value);
};

} // namespace Receiver
