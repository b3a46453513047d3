#pragma once
// The handler of the setting "Clipboard.FilterString".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class ClipboardFilterStringHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Clipboard.FilterString";

    explicit ClipboardFilterStringHandler(UIDirector* owner);

    void updateDomain(QString value) override;
};

} // namespace Receiver
