#pragma once
// The handler of the setting "Clipboard.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ClipboardIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Clipboard.IsMutable";

    explicit ClipboardIsMutableHandler(UIDirector* owner);

    void enableUi(bool enabled) override;
};

} // namespace Receiver
