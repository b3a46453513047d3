#pragma once
// The handler of the setting "Browser.Name".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class BrowserNameHandler : public UIDirectorHandlerString
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Browser.Name";

    explicit BrowserNameHandler(UIDirector* owner);

public Q_SLOTS:
    // Shows the stored browser setting again.
    void slotBrowserNameUiHandler();
};

} // namespace Receiver
