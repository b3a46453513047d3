#pragma once
// The handler of the setting "ImageCodec.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ImageCodecIsMutableHandler : public UIDirectorHandlerBool
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "ImageCodec.IsMutable";

    explicit ImageCodecIsMutableHandler(UIDirector* owner);

    // Ignores its argument: the group follows the stored lock.
    void enableUi(bool enabled) override;
    void updateProperty(bool value) override;

public Q_SLOTS:
    // enableUi; the argument is not used.
    void slotEnableUi(bool on);
};

} // namespace Receiver
