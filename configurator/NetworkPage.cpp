/*
 * Lays out three timeout editors and a port editor, each named by its configuration key. The
 * constructor does all the work through a local PageForm, and the widgets live on in the container
 * after the form is gone. Loading and storing the values is left to the base class.
 */
#include "configurator/NetworkPage.h"

#include "configurator/PageForm.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace ConfigApp {

namespace {

// The numbers 0 to 65535 in decimal. Unlike an integer range check, the
// pattern refuses a five-digit number above the range as it is typed.
const char* const kNetworkPortPattern =
    "6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5][0-9]{4}|[0-9]{1,4}";

} // namespace

NetworkPage::NetworkPage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter)
{
    PageForm form(container);
    form.heading(QStringLiteral("Network Timeouts"));
    form.checkBox(QStringLiteral("Qxreceiver_Network_Timeout_IsMutable"),
                  QStringLiteral("Allow user to modify network timeout settings"));
    form.checkBox(QStringLiteral("Qxreceiver_Network_Timeout_IsGuiEnabled"),
                  QStringLiteral("Enable the warning dialog when the QXS connection is about to time out"));
    form.spinBox(QStringLiteral("Qxreceiver_Network_Timeout_Dialog"),
                 QStringLiteral("Dialog timeout (milliseconds):"), 0, kMaximumTimeout);
    form.spinBox(QStringLiteral("Qxreceiver_Network_Timeout_Warning"),
                 QStringLiteral("Warning timeout (milliseconds):"), 0, kMaximumTimeout);
    form.spinBox(QStringLiteral("Qxreceiver_Network_Timeout_Error"),
                 QStringLiteral("Error timeout (milliseconds):"), 0, kMaximumTimeout);

    form.heading(QStringLiteral("Network port"));
    form.explanation(
        QStringLiteral("Specifies the port used for communication between the QXS Sender and QXS Receiver."));
    QLineEdit* port =
        form.lineEdit(QStringLiteral("Qxreceiver_Network_Port"), QStringLiteral("QXS Sender network port:"));
    // The validator anchors the pattern itself, so the whole text must match one alternative.
    // "65535" matches the first; "65536" matches none, as its fourth digit rules out the second
    // and the four-digit alternative is too short. A prefix such as "655" is accepted on the way.
    // Text put in with setText is not checked.
    port->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kNetworkPortPattern)), port));
    form.finish();
}

} // namespace ConfigApp

#include "moc_NetworkPage.cpp"
