#pragma once
// The one way errors and the Sender's notifications reach the user: each
// shows in a KvMessageBox on the GUI thread, with the program's name as its
// title, at least 300 pixels wide.
//
// reportError(code, parent, asynchronous) shows the code's message from the
// table below, in a box of the code's kind. Asynchronous reports are posted
// and return at once; a synchronous one returns after the box has been
// closed (from the GUI thread the box runs inside the call; another thread
// waits, and gives up once the receiver shuts down). reportErrorUnless is a
// synchronous report whose wait also ends once its function answers true:
// the box stays for the user. While error dialogs are
// off (StartupOptions::errorDialogsShown) only codes 32 to 36 show; the rest
// are dropped silently.
//
// postMessage(id, text, parent) shows a notification in a box that does not
// block other windows: the text, as it is, for an id of 1 or more; the
// receiver's own message for id 0; the text, as it is, for a negative id.
// Nothing shows while error dialogs are off.
//
// Three handler objects, made on first use on the GUI thread and living
// there, take the posted reports: one for asynchronous reports, one for
// notifications and one for the synchronous path. Callable from any thread.
// A sink set with setSink takes every report instead (tests of callers).
#include <QObject>
#include <QString>

#include <functional>

class KvMessageBox;
class QWidget;

namespace Receiver {

class ErrorEvent;

class ErrorHandler : public QObject
{
    Q_OBJECT

public:
    class SynchronousMessageHandler;

    using Sink = std::function<void(int code, QWidget* parent, bool asynchronous)>;

    static void reportError(int code, QWidget* parent, bool asynchronous);
    // A sink sees it as a synchronous report.
    static void reportErrorUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting);
    static void postMessage(int notificationId, const QString& text, QWidget* parent);

    // The code's rich-text message, translated sentence by sentence; empty
    // for a code without a row.
    static QString messageForCode(int code);
    // The box kind of the code (KvMessageBox::Kind); information for a code
    // without one of its own.
    static int kindForCode(int code);
    // The box kind and the text of a notification (text form).
    static int notificationKind(int notificationId);
    static QString notificationText(int notificationId, const QString& text);

    // GUI thread: a box for the report, not yet shown: the program's name as
    // title, minimum width 300, the event's parent as owner, with the kind
    // and message of a code, or of a notification (then not modal; the
    // Sender's text shown as it is).
    static KvMessageBox* createBox(const ErrorEvent& event);
    // GUI thread: puts a notification's kind and text into a box.
    static void showTextMessage(KvMessageBox* box, const ErrorEvent& event);

    // Replaces showing by a function (tests); an empty function restores it.
    static void setSink(Sink sink);

protected:
    void customEvent(QEvent* event) override;

private:
    ErrorHandler() = default;

    // Shows the event's message and returns after its box has been closed.
    static void showMessage(const ErrorEvent& event);
    static void showCodeMessage(KvMessageBox* box, int code);
    static void showSynchronously(int code, QWidget* parent);
    static void showUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting);
    // Whether the report goes to the sink (true) or shows at all.
    static bool takenBySink(int code, QWidget* parent, bool asynchronous);

    enum Role { Asynchronous, Notifications, Synchronous };
    // GUI thread: the handler of the role, made on first use.
    static ErrorHandler* handler(Role role);
    // Any thread: hands the event (taken over) to the role's handler, by way
    // of the GUI thread's event loop.
    static void post(Role role, ErrorEvent* event);
    static void dropHandlers();

    friend class SynchronousMessageHandler;
};

} // namespace Receiver
