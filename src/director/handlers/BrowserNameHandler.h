#pragma once
// The handler of the setting "Browser.Name": the program the help opens in.
// Showing the setting checks it with the help viewer and shows the program
// the help will really use; a browser that cannot be found is reported (and
// so is a help without any program to open it). A user edit is stored
// without a notification; slotBrowserNameUiHandler shows it again.
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class BrowserNameHandler : public UIDirectorHandlerString
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "Browser.Name";

    explicit BrowserNameHandler(UIDirector* owner);

    void updateUi(QString value) override;
    void updateProperty(QString value) override;

public Q_SLOTS:
    // Shows the stored browser setting again.
    void slotBrowserNameUiHandler();
};

} // namespace Receiver
