/*
 * Turns error codes and Sender notifications into message boxes that run on the GUI thread,
 * whichever thread reports them. A code first goes to the sink, if one is set, then past the
 * switch for error dialogs, and from there either to a box the caller waits for or to an event
 * posted for later. A notification skips the sink and heeds the same switch. Posted events reach
 * one of three lazily made handlers, whose customEvent builds the box from the report and runs it.
 * Threads share the sink and the set of open codes, each under its own mutex; the handlers have no
 * lock and must be touched on the GUI thread only.
 */
#include "ui/ErrorHandler.h"

#include "app/ProgramInfo.h"
#include "app/StartupOptions.h"
#include "core/CustomEventInvoker.h"
#include "core/Log.h"
#include "ui/ErrorEvent.h"
#include "ui/KvMessageBox.h"
#include "ui/SynchronousMessageHandler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace Receiver {

namespace {

// Guards sink(). Like the other statics here it lives inside a function, so it is constructed on
// first use, whichever thread comes first, and does not depend on the initialization order of
// other source files.
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The codes of asynchronous reports posted and not yet closed: a report of
// a code already waiting or shown adds no box, so that a peer that repeats
// an event opens one box for it, not one each time.
std::mutex& openCodesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Touch it only with openCodesMutex() held: reportError inserts from the reporting thread,
// customEvent erases on the GUI thread.
std::set<int>& openCodes()
{
    static std::set<int> codes;
    return codes;
}

// Read or replace it only under sinkMutex(). It starts out as a default Sink, and while it tests
// false the reports go on to the boxes.
ErrorHandler::Sink& sink()
{
    static ErrorHandler::Sink current;
    return current;
}

// The password-change messages show even while error dialogs are off.
bool shownWithoutDialogs(int code)
{
    // Both ends count: 32 and 36 pass, 31 and 37 do not.
    return code >= 32 && code <= 36;
}

// The receiver's own notifications, chosen by an id of 0 or less.
struct Notification
{
    int id;
    // A KvMessageBox type; notificationKind accepts 0 to 4 and replaces anything else with
    // Information.
    int kind;
    // Untranslated source text; notificationText translates it when the box is built. It is shown
    // as rich text, so markup such as <br> works and a literal < would need escaping.
    const char* text;
};

const Notification kNotifications[] = {
    {0, KvMessageBox::Information,
     QT_TRANSLATE_NOOP("QObject", "Sender resolution exceeds the capabilities of the \"Advanced Compression\" "
                                  "encoder.<br><br>Please reconnect without \"Advanced Compression\" enabled.")},
};

// Linear search that returns null for an id without an entry, for example -1. The pointer stays
// valid because the table is static.
const Notification* notification(int id)
{
    for (const Notification& entry : kNotifications)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// The three handlers, made on first use for the application object of the
// time and deleted with it; GUI thread only.
struct Handlers
{
    // The application the handlers below were made for; handler() compares it with the current one
    // to notice a replacement.
    QCoreApplication* application = nullptr;
    // Indexed by Role, so a further role needs a larger array. A null slot is filled at the first
    // request for it.
    ErrorHandler* handlers[3] = {nullptr, nullptr, nullptr};
};

Handlers& handlers()
{
    // Allocated once and never deleted, so that dropHandlers can still use it when the application
    // object is destroyed late, even while static objects are being torn down.
    static Handlers* all = new Handlers;
    return *all;
}

using Sentences = std::vector<const char*>;

// One message of the table: its heading, an optional introduction paragraph,
// an optional numbered list of items and an optional closing sentence.
struct Message
{
    // Each sentence is a separate translation source; joined() puts them together.
    Sentences heading;
    Sentences introduction;
    std::vector<Sentences> items;
    // Null when there is no closing sentence. It follows the list directly, without a paragraph
    // tag of its own.
    const char* closing;
    // The heading's sentences follow one another without the two blanks.
    bool headingJoinedDirectly = false;
};

// Built on first use and constant afterwards, so threads can read it without a lock. Codes without
// a row, such as 5 or 7 to 13, give an empty message.
const std::map<int, Message>& messages()
{
    // Rows are filled by position: heading, introduction, items, closing and, only where needed,
    // headingJoinedDirectly. QT_TRANSLATE_NOOP merely marks the strings for extraction; the lookup
    // happens in joined() and messageForCode, so the text follows the translator installed at that
    // moment and not the one present when the table was built.
    static const std::map<int, Message> table = {
        {0,
         {{QT_TRANSLATE_NOOP("QObject", "Connection Lost!")},
          {QT_TRANSLATE_NOOP("QObject", "Possible reasons include the following:")},
          {{QT_TRANSLATE_NOOP("QObject", "The Sender may have explicitly closed your connection."),
            QT_TRANSLATE_NOOP(
                "QObject", "For example, if the remote desktop is logged out the connection may be closed.")},
           {QT_TRANSLATE_NOOP("QObject", "If you connected to a desktop that was not logged in and another "
                                         "user logged in your connection will be disconnected.")},
           {QT_TRANSLATE_NOOP("QObject", "If you were connected to a logged in desktop and the logged-in "
                                         "user disconnects your connection will be disconnected too.")},
           {QT_TRANSLATE_NOOP("QObject",
                              "The network may have been disconnected, closed, or temporarily disrupted.")},
           {QT_TRANSLATE_NOOP("QObject",
                              "The Sender service/daemon may have been stopped, re-started, or killed.")},
           {QT_TRANSLATE_NOOP("QObject", "The Sender system may have been stopped/shutdown, or re-started.")},
           {QT_TRANSLATE_NOOP(
               "QObject",
               "If connecting to a UNIX system the X Server may have been stopped or re-started.")},
           {QT_TRANSLATE_NOOP("QObject", "The Sender or X Server may have experienced a failure.")}},
          nullptr}},
        {1,
         {{QT_TRANSLATE_NOOP("QObject", "Unable to connect to Sender!")},
          {QT_TRANSLATE_NOOP("QObject", "There are several possibilities:")},
          {{QT_TRANSLATE_NOOP("QObject",
                              "The hostname or IP address that you entered is incorrect or invalid."),
            QT_TRANSLATE_NOOP("QObject",
                              "Verify that the hostname or IP address that you entered is correct.")},
           {QT_TRANSLATE_NOOP(
                "QObject", "A firewall is blocking incoming connections on the Sender or Receiver system."),
            QT_TRANSLATE_NOOP(
                "QObject",
                "You may need to disable or configure your firewall to allow incoming connections."),
            QT_TRANSLATE_NOOP(
                "QObject",
                "Note that Windows XP SP2 and RedHat Enterprise Linux enable a firewall by default."),
            QT_TRANSLATE_NOOP("QObject", "Please consult the README.txt and the user guide for the most "
                                         "recent information on configuring firewalls.")},
           {QT_TRANSLATE_NOOP("QObject",
                              "A Sender is not running on the system you are attempting to connect to."),
            QT_TRANSLATE_NOOP(
                "QObject",
                "Verify that the Sender is running on the system that you are trying to connect to.")},
           {QT_TRANSLATE_NOOP("QObject", "The Sender system is not started or connected to the network. You "
                                         "could try a basic connectivity test, such as ping.")},
           {QT_TRANSLATE_NOOP("QObject", "The network is not configured correctly."),
            QT_TRANSLATE_NOOP("QObject", "For example, DNS may not have resolved the name of the Sender "
                                         "system correctly or your /etc/hosts file, if using UNIX, does not "
                                         "have the proper IP address mapped to the hostname."),
            QT_TRANSLATE_NOOP("QObject", "Try entering the IP address of the Sender.")},
           {QT_TRANSLATE_NOOP("QObject", "The Sender is started and listening on a different network "
                                         "interface than the one you are attempting to connect to."),
            QT_TRANSLATE_NOOP("QObject",
                              "This could be the case if the Sender system has multiple NICs, it is a "
                              "multi-homed system, or there is a virtual ethernet device installed."),
            QT_TRANSLATE_NOOP(
                "QObject",
                "If this is true you may need to specify the binding order of hostnames to IP address.")},
           {QT_TRANSLATE_NOOP("QObject", "If you are attempting to connect to a UNIX system you may have "
                                         "entered an incorrect screen number.")},
           {QT_TRANSLATE_NOOP("QObject", "The Sender system has changed networks and been assigned a new IP "
                                         "address after the Sender was started."),
            QT_TRANSLATE_NOOP("QObject",
                              "If this is the case you'll need to re-start the Sender service/daemon.")}},
          nullptr}},
        {2,
         {{QT_TRANSLATE_NOOP("QObject", "Authentication failed!")},
          {QT_TRANSLATE_NOOP("QObject", "Possible reasons include the following:")},
          {{QT_TRANSLATE_NOOP("QObject",
                              "The authentication credentials that you entered, such as domain name, user "
                              "name and password, are not valid or recognized by the Sender system.")},
           {QT_TRANSLATE_NOOP("QObject", "The Sender's authentication is not configured appropriately.")}},
          QT_TRANSLATE_NOOP("QObject", "Please consult the user guide and README.txt for the latest "
                                       "directions and issues with respect to configuring authentication.")}},
        {3, {{QT_TRANSLATE_NOOP("QObject", "Directory not found or can't access!")}, {}, {}, nullptr}},
        {4,
         {{QT_TRANSLATE_NOOP(
              "QObject", "User not found in directory.txt file! Directory Mode has not been configured.")},
          {},
          {},
          nullptr}},
        {6,
         {{QT_TRANSLATE_NOOP("QObject", "Authorization failed!")},
          {QT_TRANSLATE_NOOP("QObject",
                             "When you attempt to connect to another user's desktop a dialog is displayed on "
                             "the Sender desktop asking the logged in user to allow your connection."),
           QT_TRANSLATE_NOOP("QObject", "A user is not allowed to connect to another user's desktop unless "
                                        "they are explicitly allowed/authorized."),
           QT_TRANSLATE_NOOP("QObject", "Either you were not granted access or the dialog timed-out and you "
                                        "were implicitly denied access.")},
          {},
          nullptr}},
        {14,
         {{QT_TRANSLATE_NOOP("QObject", "Authentication to the Enterprise Directory Service failed!")},
          {},
          {},
          nullptr}},
        {15,
         {{QT_TRANSLATE_NOOP("QObject", "Could not create an Enterprise Directory Session!")},
          {},
          {},
          nullptr}},
        {16,
         {{QT_TRANSLATE_NOOP("QObject",
                             "Could not lookup the users systems on the Enterprise Directory Service!")},
          {},
          {},
          nullptr}},
        {17,
         {{QT_TRANSLATE_NOOP("QObject",
                             "No systems were assigned to the user in the Enterprise Directory Service!")},
          {},
          {},
          nullptr}},
        {18, {{QT_TRANSLATE_NOOP("QObject", "Setup Mode hotkey sequence too short.")}, {}, {}, nullptr}},
        {19, {{QT_TRANSLATE_NOOP("QObject", "Setup Mode hotkey sequence too long.")}, {}, {}, nullptr}},
        {20,
         {{QT_TRANSLATE_NOOP("QObject",
                             "Setup Mode hotkey sequence may only consist of Ctrl, Alt, Shift and Space."),
           QT_TRANSLATE_NOOP("QObject", "The sequence must start with Ctrl, Alt or Shift, and the first key "
                                        "pressed must be held down through the entire sequence.")},
          {},
          {},
          nullptr}},
        {21,
         {{QT_TRANSLATE_NOOP("QObject", "A space may only be entered after Ctrl, Alt or Shift is pressed")},
          {},
          {},
          nullptr}},
        {22,
         {{QT_TRANSLATE_NOOP("QObject", "Setup Mode hotkey sequence is invalid."),
           QT_TRANSLATE_NOOP("QObject", "The sequence has been reset to the default.")},
          {},
          {},
          nullptr}},
        {23,
         {{QT_TRANSLATE_NOOP("QObject", "Setup Mode hotkey sequence is invalid."),
           QT_TRANSLATE_NOOP("QObject", "The sequence has been disabled.")},
          {},
          {},
          nullptr}},
        {24,
         {{QT_TRANSLATE_NOOP("QObject", "Connection denied!")},
          {QT_TRANSLATE_NOOP(
               "QObject",
               "The Vantor remote console is enabled on the remote system you are trying to connect to."),
           QT_TRANSLATE_NOOP("QObject", "The Vantor remote console must be disabled by re-configuring the "
                                        "system in User Mode before a connection is allowed.")},
          {},
          nullptr}},
        {25,
         {{QT_TRANSLATE_NOOP("QObject", "Browser not found.")},
          {QT_TRANSLATE_NOOP("QObject", "Specified browser not found."),
           QT_TRANSLATE_NOOP("QObject", "Unable to find a suitable default."),
           QT_TRANSLATE_NOOP("QObject", "Help system unavailable.")},
          {},
          nullptr}},
        {26,
         {{QT_TRANSLATE_NOOP("QObject", "Invalid browser specified.")},
          {QT_TRANSLATE_NOOP("QObject", "Using default browser.")},
          {},
          nullptr}},
        {27,
         {{QT_TRANSLATE_NOOP("QObject", "Unable to start browser.")},
          {QT_TRANSLATE_NOOP("QObject", "Help system unavailable.")},
          {},
          nullptr}},
        {28,
         {{QT_TRANSLATE_NOOP("QObject", "Help file not found.")},
          {QT_TRANSLATE_NOOP("QObject",
                             "Reinstall the Qxview Receiver software to restore the documentation files.")},
          {},
          nullptr}},
        {29,
         {{QT_TRANSLATE_NOOP("QObject", "Unable to connect to Sender!")},
          {QT_TRANSLATE_NOOP("QObject",
                             "The Receiver was unable to resolve the specified hostname or IP Address."),
           QT_TRANSLATE_NOOP("QObject", "Verify that you entered the value correctly.")},
          {},
          nullptr}},
        {30,
         {{QT_TRANSLATE_NOOP("QObject", "Unable to connect to Sender!")},
          {QT_TRANSLATE_NOOP("QObject", "The Receiver resolved the specified hostname or IP address, but "
                                        "cannot connect to the Sender."),
           QT_TRANSLATE_NOOP("QObject", "Verify that the system is accessible on your network and that the "
                                        "Qxview Sender service has been started."),
           QT_TRANSLATE_NOOP(
               "QObject",
               "Be sure the Sender is listening on a public IP address and is not blocked by a firewall.")},
          {},
          nullptr}},
        {31,
         {{QT_TRANSLATE_NOOP("QObject", "The Sender was unable to match the requested Receiver resolution."),
           QT_TRANSLATE_NOOP("QObject", "Connection is proceeding using the current Sender resolution.")},
          {},
          {},
          nullptr}},
        {32,
         {{QT_TRANSLATE_NOOP("QObject", "The password is shorter than required.  "),
           QT_TRANSLATE_NOOP(
               "QObject",
               "(The password could also be too long, be too recent in its change history, not have enough "
               "unique characters, or not meet another password policy requirement.)")},
          {},
          {},
          nullptr,
          true}},
        {33,
         {{QT_TRANSLATE_NOOP("QObject", "You must change your password before logging on.")},
          {},
          {},
          nullptr}},
        {34,
         {{QT_TRANSLATE_NOOP("QObject", "The User name or old password is incorrect.  Letters in passwords "
                                        "must be typed using the correct case.")},
          {},
          {},
          nullptr}},
        {35, {{QT_TRANSLATE_NOOP("QObject", "Failed to change your password.")}, {}, {}, nullptr}},
        {36,
         {{QT_TRANSLATE_NOOP(
              "QObject", "The passwords you typed do not match.  Type the new password in both text boxes.")},
          {},
          {},
          nullptr}},
    };
    return table;
}

// Translates each sentence on its own and then joins them, with two blanks unless told otherwise.
// An empty list gives an empty string.
QString joined(const Sentences& sentences, const QString& separator = QStringLiteral("  "))
{
    QStringList translated;
    // The context must stay "QObject", the one given to QT_TRANSLATE_NOOP in the tables; with
    // another one the lookup misses and the English source is shown.
    for (const char* sentence : sentences)
        translated << QCoreApplication::translate("QObject", sentence);
    return translated.join(separator);
}

} // namespace

// Assembles the rich text of a code from its row, leaving out the parts that are empty. Code 26
// becomes "Invalid browser specified.<p>Using default browser."; code 2 has a heading, an
// introduction, a list of two items and a closing sentence. A code without a row gives a null
// string.
QString ErrorHandler::messageForCode(int code)
{
    const auto found = messages().find(code);
    if (found == messages().end())
        return QString();
    const Message& row = found->second;
    // Code 32 is the row that joins directly: its first sentence already ends in two blanks, and
    // the usual separator would make four.
    QString text = joined(row.heading, row.headingJoinedDirectly ? QString() : QStringLiteral("  "));
    if (!row.introduction.empty())
        text += QStringLiteral("<p>") + joined(row.introduction);
    if (!row.items.empty()) {
        text += QStringLiteral("<ol>");
        // An item may hold several sentences; they share one number in the list.
        for (const Sentences& item : row.items)
            text += QStringLiteral("<li>") + joined(item) + QStringLiteral("</li>");
        text += QStringLiteral("</ol>");
    }
    if (row.closing)
        text += QCoreApplication::translate("QObject", row.closing);
    return text;
}

// Chooses the box type separately from the text table, so a new code needs an entry here too
// unless Information suits it.
int ErrorHandler::kindForCode(int code)
{
    switch (code) {
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 34:
    case 36:
        return KvMessageBox::Warning;
    case 15:
    case 22:
    case 23:
    case 24:
    case 25:
    case 27:
    case 28:
    case 33:
    case 35:
        return KvMessageBox::Critical;
    // Takes in codes that have a text but no case above, such as 0, 1, 2 and 26, as well as
    // unknown codes.
    default:
        return KvMessageBox::Information;
    }
}

// Ids from 1 up belong to the Sender and are Information without a lookup. Id 0 takes its kind
// from the table; an id such as -1, which has no entry, falls back to Information.
int ErrorHandler::notificationKind(int notificationId)
{
    if (notificationId >= 1)
        return KvMessageBox::Information;
    const Notification* entry = notification(notificationId);
    if (!entry || entry->kind < 0 || entry->kind > 4)
        return KvMessageBox::Information;
    return entry->kind;
}

// For an id found in the table the fixed text wins and the text passed in is ignored, as with id
// 0. Otherwise, as with 5 or -1, the passed text is returned unchanged and untranslated.
QString ErrorHandler::notificationText(int notificationId, const QString& text)
{
    const Notification* entry = notificationId >= 1 ? nullptr : notification(notificationId);
    return entry ? QCoreApplication::translate("QObject", entry->text) : text;
}

// Replaces the receiver of all code reports; a sink that tests false brings the boxes back. A
// report that copied the previous sink just before may still be calling it after this returns.
void ErrorHandler::setSink(Sink newSink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(newSink);
}

// Returns true when a sink took the report, and the caller must then show nothing. It runs before
// the dialog switch is looked at, so a sink also gets codes that would not be shown.
bool ErrorHandler::takenBySink(int code, QWidget* parent, bool asynchronous)
{
    Sink current;
    {
        // Only the copy is made under the lock. The sink is called after its release, so it may
        // itself report an error or call setSink without locking the same mutex twice, and a
        // replacement meanwhile does not affect the running call.
        std::lock_guard<std::mutex> lock(sinkMutex());
        current = sink();
    }
    if (current) {
        current(code, parent, asynchronous);
        return true;
    }
    return false;
}

// Can be called from any thread. A synchronous report waits in showSynchronously; an asynchronous
// one returns once its event is queued, or at once if the code is already open.
void ErrorHandler::reportError(int code, QWidget* parent, bool asynchronous)
{
    if (takenBySink(code, parent, asynchronous))
        return;
    if (!StartupOptions::instance().errorDialogsShown.load() && !shownWithoutDialogs(code))
        return;
    // Logged ahead of the check for open codes, so repeats that open no box still leave a line.
    QX_LOG_INFO("ErrorHandler::reportError: code " << code);
    if (!asynchronous) {
        showSynchronously(code, parent);
        return;
    }
    // Must come before the code is marked open: without an application no box would ever close,
    // and the code would stay marked and be suppressed from then on.
    if (!QCoreApplication::instance())
        return;
    {
        // Testing and marking are one step under the lock, so two threads reporting the same code
        // cannot both post. If code 0 comes three times while its first box is open, the second
        // and third end here. The lock is released before posting.
        std::lock_guard<std::mutex> lock(openCodesMutex());
        if (!openCodes().insert(code).second)
            return; // its box is waiting or open already
    }
    post(Asynchronous, new ErrorEvent(code, parent));
}

// Sends a text report to the Notifications handler. There is no check for repeats, so each call
// leads to its own box.
void ErrorHandler::postMessage(int notificationId, const QString& text, QWidget* parent)
{
    if (!StartupOptions::instance().errorDialogsShown.load())
        return;
    auto* event = new ErrorEvent(notificationId, text, parent);
    // Without an application the event also goes to post(), which then deletes it.
    if (!Utilities::isMainThread() || !QCoreApplication::instance()) {
        post(Notifications, event);
        return;
    }
    // On the GUI thread the box runs inside the call.
    Utilities::CustomEventInvoker::invoke(handler(Notifications), event);
}

// Blocks the caller in waitForDone. A false result is only logged, so the caller cannot tell that
// the user never saw the message. The open codes are not consulted here.
void ErrorHandler::showSynchronously(int code, QWidget* parent)
{
    auto work = Utilities::CustomEventObject::create<SynchronousMessageHandler>(code, parent);
    work->post(new ErrorEvent(code, parent));
    if (!work->waitForDone())
        QX_LOG_WARN("ErrorHandler::reportError: code " << code << " not shown: the receiver is shutting down");
}

// Like a synchronous reportError, but a worker thread can give up waiting as soon as stopWaiting
// returns true. The predicate is not used when a sink takes the report or when the call comes from
// the GUI thread.
void ErrorHandler::reportErrorUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting)
{
    if (takenBySink(code, parent, false))
        return;
    if (!StartupOptions::instance().errorDialogsShown.load() && !shownWithoutDialogs(code))
        return;
    // The same line as reportError's: the report is the same to the user.
    QX_LOG_INFO("ErrorHandler::reportError: code " << code);
    // The GUI thread must not enter showUnless: it would wait for a queued call that only its own
    // event loop can run.
    if (!QCoreApplication::instance() || Utilities::isMainThread()) {
        showSynchronously(code, parent);
        return;
    }
    showUnless(code, parent, stopWaiting);
}

// Queues the box to the GUI thread and waits until it is closed, the shutdown starts or
// stopWaiting says so. Giving up ends only the wait; the queued or open box is not withdrawn.
void ErrorHandler::showUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting)
{
    // The box belongs to the GUI thread, which marks it closed here; the
    // waiter may have gone by then.
    struct Closing
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    // Both objects are shared with the queued call, so they outlive this function when the waiter
    // leaves first.
    auto closing = std::make_shared<Closing>();
    auto event = std::make_shared<ErrorEvent>(code, parent);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [closing, event] {
            // Called for its effect of making the handler if there is none yet; the box itself is
            // run by the next line.
            handler(Synchronous);
            showMessage(*event);
            {
                // showMessage returns when the box is closed. Setting the flag under the mutex
                // keeps the wake-up from being lost between the waiter's check and its sleep.
                std::lock_guard<std::mutex> lock(closing->mutex);
                closing->closed = true;
            }
            closing->changed.notify_all();
        },
        Qt::QueuedConnection);
    // Shutdown and stopWaiting send no signal to the condition variable, so they are polled
    // between waits of at most 80 ms. Both are checked before the first wait, so a condition that
    // already holds returns at once.
    for (;;) {
        if (Utilities::CustomEventObject::isShutdownStarted()) {
            QX_LOG_WARN("ErrorHandler::reportErrorUnless: code " << code << ": the receiver is shutting down");
            return;
        }
        // Runs on the waiting thread, before the mutex is taken, so a slow predicate does not hold
        // up the GUI thread. An empty function means waiting for the box or the shutdown.
        if (stopWaiting && stopWaiting()) {
            QX_LOG_INFO("ErrorHandler::reportErrorUnless: code " << code << ": no longer waited for");
            return;
        }
        std::unique_lock<std::mutex> lock(closing->mutex);
        // The predicate covers a box closed before the wait began as well as spurious wake-ups; a
        // timeout returns false and starts the next round.
        if (closing->changed.wait_for(lock, std::chrono::milliseconds(80), [&closing] { return closing->closed; }))
            return;
    }
}

// Runs on the GUI thread for posted and sent reports alike. It does not return until the box is
// closed, and the event stays alive that long because its owner frees it only after delivery.
void ErrorHandler::customEvent(QEvent* event)
{
    if (!ErrorEvent::isA(event))
        return;
    const ErrorEvent& report = *static_cast<ErrorEvent*>(event);
    // Further events are handled while the box is open, so this can be entered again for another
    // report. The code therefore stays marked until the box has closed.
    showMessage(report);
    if (report.isCode) {
        // Closed: the next report of the code opens a box again.
        std::lock_guard<std::mutex> lock(openCodesMutex());
        // Text reports were never entered in the set, hence the check of isCode.
        openCodes().erase(report.code);
    }
}

// Builds the box without running it. The empty text and the Information type are placeholders that
// one of the two functions below replaces, depending on the form of the report.
KvMessageBox* ErrorHandler::createBox(const ErrorEvent& event)
{
    // The parent is a QPointer, so a widget destroyed while the report was waiting gives null here
    // and not a dangling pointer.
    auto* box = new KvMessageBox(event.parent.data(), Utilities::ProgramInfo().getName(), QString(),
                                 KvMessageBox::Information);
    box->setMinimumWidth(300);
    if (event.isCode)
        showCodeMessage(box, event.code);
    else
        showTextMessage(box, event);
    return box;
}

void ErrorHandler::showCodeMessage(KvMessageBox* box, int code)
{
    box->setType(kindForCode(code));
    box->setMessage(messageForCode(code), false);
}

void ErrorHandler::showTextMessage(KvMessageBox* box, const ErrorEvent& event)
{
    box->setType(notificationKind(event.notificationId));
    box->setModality(false);
    // Only the receiver's own notifications are rich text; whatever came
    // from the Sender shows as it is.
    const QString text = notificationText(event.notificationId, event.text);
    // This has to match the choice made in notificationText: a table entry is rich text, anything
    // else is the passed text. An id below 1 alone is not enough, since -1 has no entry and would
    // let passed text be read as markup.
    if (event.notificationId < 1 && notification(event.notificationId))
        box->setMessage(text, false);
    else
        box->setPlainMessage(text, false);
}

// Blocks in the box's own event loop, so it must be called on the GUI thread.
void ErrorHandler::showMessage(const ErrorEvent& event)
{
    createBox(event)->exec();
}

// Takes ownership of the event on every path and returns without waiting for the box.
void ErrorHandler::post(Role role, ErrorEvent* event)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        delete event;
        return;
    }
    if (Utilities::isMainThread()) {
        // postEvent takes the event over and deletes it after delivery.
        QCoreApplication::postEvent(handler(role), event);
        return;
    }
    // The handlers are made on the GUI thread and live there: the report
    // goes there first and is handed over when its loop next runs.
    std::shared_ptr<ErrorEvent> carried(event);
    // sendEvent does not take ownership, so the shared pointer frees the event once the box is
    // closed, or when the queued call is discarded without running. handler(role) is evaluated
    // inside the call, on the GUI thread.
    QMetaObject::invokeMethod(
        application, [role, carried] { QCoreApplication::sendEvent(handler(role), carried.get()); },
        Qt::QueuedConnection);
}

// Returns the handler of a role, making it on first use. Call it on the GUI thread with an
// application present: the new object belongs to the thread that creates it, and nothing here is
// locked.
ErrorHandler* ErrorHandler::handler(Role role)
{
    QCoreApplication* application = QCoreApplication::instance();
    Handlers& all = handlers();
    if (all.application != application) {
        // A new application object: the old one took its handlers along.
        all.application = application;
        for (ErrorHandler*& made : all.handlers)
            made = nullptr;
        // Connected once for each application object, since the branch is not taken again until
        // the application changes.
        QObject::connect(application, &QObject::destroyed, &ErrorHandler::dropHandlers);
    }
    ErrorHandler*& made = all.handlers[role];
    if (!made) {
        made = new ErrorHandler;
        made->setObjectName(QStringLiteral("ErrorHandler"));
    }
    return made;
}

// Runs when the application object is destroyed. Deleting a slot that was never filled does
// nothing.
void ErrorHandler::dropHandlers()
{
    Handlers& all = handlers();
    for (ErrorHandler*& made : all.handlers) {
        delete made;
        made = nullptr;
    }
    // Cleared so that a later application is taken as new, even at the same address, and gets its
    // own connection.
    all.application = nullptr;
}

} // namespace Receiver

#include "moc_ErrorHandler.cpp"
