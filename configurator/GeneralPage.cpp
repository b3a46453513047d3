/*
 * Builds a settings page once, in the constructor, by asking a PageForm for headings and editors
 * in the order they are to appear. Each editor is given the name of its setting, and the page adds
 * no slots or value handling of its own, leaving that to ISettingsPage. The only data it supplies
 * itself is the table of clipboard formats offered by the filter list.
 */
#include "configurator/GeneralPage.h"

#include "configurator/LinkedList.h"
#include "configurator/PageForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace ConfigApp {

GeneralPage::GeneralPage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter)
{
    // The form is a local helper that is gone when the constructor returns. The order of the calls
    // below is the order on the page, so moving a call moves its editor.
    PageForm form(container);
    form.heading(QStringLiteral("Remote Display"));
    // The first text is the name that ties the editor to its setting, the second is only shown. A
    // caption can be reworded freely, but a changed name would no longer match the setting.
    form.checkBox(QStringLiteral("Qxreceiver_IsBordersEnabled"),
                  QStringLiteral("Enable borders on the Remote Display Window"));
    form.checkBox(QStringLiteral("Qxreceiver_IsSnapEnabled"),
                  QStringLiteral("Snap the Remote Display Window when close to the edge of the screen"));
    form.checkBox(QStringLiteral("Qxreceiver_IsMenubarEnabled"),
                  QStringLiteral("Enable the Remote Display Window Toolbar"));
    form.checkBox(
        QStringLiteral("Qxreceiver_IsDisconnectWarningEnabled"),
        QStringLiteral("Display a warning that disconnecting from QXS while logged in will not log the\n"
                       "user out of the remote system"));
    form.checkBox(
        QStringLiteral("Qxreceiver_ForceDesktopUI"),
        QStringLiteral("Force QXS to use the desktop user interface, even on tablets. This also disables\n"
                       "all touch and gesture functionality (Windows only)"));

    form.heading(QStringLiteral("Network disruption warning color"));
    form.colorPicker(QStringLiteral("Qxreceiver_ConnectionWarningColor"));

    form.heading(QStringLiteral("Mouse cursor snaps"));
    form.explanation(
        QStringLiteral("When enabled, mouse cursor snaps (such as to the default button of a dialog box) "
                       "will be \ncommunicated by QXS."));
    form.checkBox(QStringLiteral("Qxreceiver_IsMouseSyncEnabled"),
                  QStringLiteral("Enable QXS to communicate mouse cursor snaps"));

    form.heading(QStringLiteral("Sender List"));
    // The last two arguments bound the number that can be entered, from 0 to 100.
    form.spinBox(QStringLiteral("Qxreceiver_MaxSenderListSize"),
                 QStringLiteral("Number of recent remote connections listed:"), 0, 100);

    form.heading(QStringLiteral("Directory Mode"));
    // The picker opens a save-file dialog, so the user may name a file that does not exist yet.
    form.filePicker(QStringLiteral("Qxreceiver_Directory"), QStringLiteral("File used for Directory Mode:"));

    form.heading(QStringLiteral("Connection credentials"));
    form.checkBox(QStringLiteral("Qxreceiver_IsAlwaysPromptCredentialsEnabled"),
                  QStringLiteral("Always prompt for the domain, username and password when establishing \n"
                                 "a connection"));

    // The browser group stays registered, so its lines are kept, but is not
    // shown; the column closes up around it.
    QLabel* browserHeading = form.heading(QStringLiteral("Browser"));
    // The pointers are kept only so that the three parts can be hidden below.
    QCheckBox* browserIsMutable =
        form.checkBox(QStringLiteral("Qxreceiver_Browser_IsMutable"),
                      QStringLiteral("Allow user to change the browser used to display online help"));
    // Takes the whole row rather than the line edit, because hiding the edit alone would leave its
    // caption on the page.
    QWidget* browserNameRow = PageForm::rowOf(
        form.lineEdit(QStringLiteral("Qxreceiver_Browser_Name"), QStringLiteral("Default browser name:")));
    // Qt keeps a child that was hidden explicitly hidden when its parent is shown, so showing the
    // page later does not bring these back.
    browserHeading->hide();
    browserIsMutable->hide();
    browserNameRow->hide();

    form.heading(QStringLiteral("Remote Clipboard"));
    form.checkBox(QStringLiteral("Qxreceiver_Clipboard_IsMutable"),
                  QStringLiteral("Allow user to set whether or not the Remote Clipboard is enabled"));
    form.checkBox(QStringLiteral("Qxreceiver_Clipboard_IsEnabled"),
                  QStringLiteral("Enable Remote Clipboard by default"));

    form.heading(QStringLiteral("Remote Clipboard filters"));
    // The list needs the formats it can offer as well as its setting's value; the table gives it
    // both the stored entries and the names to show.
    form.linkedList(QStringLiteral("Qxreceiver_Clipboard_FilterString"))
        ->setAvailableItems(clipboardFormats());
    // Comes after the last editor has been added, as on the Hotkeys page.
    form.finish();
}

// The key of each pair is what the filter stores and the value is what the user sees: "13" is
// shown as "Unicode", while "HTML Format" is stored and shown alike. Changing a key would stop it
// matching filters already saved; changing a value alters only the display. QHash has no fixed
// order, so the order of the entries here does not decide how they are listed.
QHash<QString, QString> GeneralPage::clipboardFormats()
{
    // The numbered entries are the standard clipboard format numbers; the
    // registered formats are stored under their own names.
    return {
        {QStringLiteral("1"), QStringLiteral("ASCII")},
        {QStringLiteral("7"), QStringLiteral("OEM")},
        {QStringLiteral("8"), QStringLiteral("BitmapInfo")},
        {QStringLiteral("13"), QStringLiteral("Unicode")},
        {QStringLiteral("16"), QStringLiteral("Locale ID")},
        {QStringLiteral("17"), QStringLiteral("BitmapV5Header")},
        {QStringLiteral("Ole Private Data"), QStringLiteral("Ole Private Data")},
        {QStringLiteral("Object Descriptor"), QStringLiteral("Object Descriptor")},
        {QStringLiteral("Link Source Descriptor"), QStringLiteral("Link Source Descriptor")},
        {QStringLiteral("HTML Format"), QStringLiteral("HTML Format")},
        {QStringLiteral("Rich Text Format"), QStringLiteral("Rich Text Format")},
        {QStringLiteral("XML Spreadsheet"), QStringLiteral("XML Spreadsheet")},
    };
}

} // namespace ConfigApp

#include "moc_GeneralPage.cpp"
