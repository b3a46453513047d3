/*
 * Builds the USB page once, in its constructor, by passing each editor's key and label to a
 * PageForm. The rows are added from top to bottom, and the form is finished after the last one.
 */
#include "configurator/USBPage.h"

#include "configurator/PageForm.h"

namespace ConfigApp {

USBPage::USBPage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter)
{
    PageForm form(container);
    form.heading(QStringLiteral("Remote USB"));
    form.checkBox(QStringLiteral("Qxreceiver_Usb_IsMutable"),
                  QStringLiteral("Allow user to modify Remote USB settings"));
    form.checkBox(QStringLiteral("Qxreceiver_Usb_IsEnabled"), QStringLiteral("Enable Remote USB by default"));

    form.heading(QStringLiteral("USB active sessions"));
    form.explanation(QStringLiteral(
        "This property specifies which remote computer to attach USB devices to for Directory Mode."));
    // The session number is limited to the range 0 to 100.
    form.spinBox(QStringLiteral("Qxreceiver_Usb_ActiveSession"), QStringLiteral("USB active session:"), 0,
                 100);
    form.finish();
}

} // namespace ConfigApp

#include "moc_USBPage.cpp"
